// Test stand-in for a worker that has stopped reading its command stream.
#include <unistd.h>

int main()
{
    for (;;)
        pause();
}

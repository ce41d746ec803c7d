#include "filterhost/ProcessSetup.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace filterhost {

void SetUpProcess()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace filterhost

/*
 * Names the calling thread, cut to 15 bytes because Linux rejects longer names.
 */
#include "common/SystemThreadName.h"

#include <pthread.h>

void SetSystemThreadName(const std::string& name)
{
    std::string systemName = name;
    if (systemName.size() > 15)
        systemName.resize(15);
    pthread_setname_np(pthread_self(), systemName.c_str());
}

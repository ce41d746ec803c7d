#include "host/HostSuites.h"

#include "common/Helpers.h"
#include "host/ExceptionSPErr.h"

namespace {

const void* Acquire(SPBasicSuite* basic, const char* name, int32_t version)
{
    const void* suite = nullptr;
    const SPErr error = basic->AcquireSuite ? basic->AcquireSuite(name, version, &suite) : errPlugInHostInsufficient;
    if (error != kSPNoError || suite == nullptr)
        throw ExceptionSPErr(StringPrintf("AcquireSuite(%s, %i)", name, version),
                             error != kSPNoError ? error : errPlugInHostInsufficient);
    return suite;
}

void Release(SPBasicSuite* basic, const char* name, int32_t version)
{
    if (basic->ReleaseSuite)
        basic->ReleaseSuite(name, version);
}

} // namespace

HostSuites::HostSuites(SPBasicSuite* basic) : m_pBasic(basic)
{
    if (basic == nullptr)
        throw ExceptionSPErr("gFilterRecord->sSPBasic == NULL", errPlugInHostInsufficient);
    m_pRegistry = static_cast<const PSDescriptorRegistryProcs*>(
        Acquire(basic, kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1));
    try {
        m_pDescriptors = static_cast<const PSActionDescriptorProcs*>(
            Acquire(basic, kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion3));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the first suite is released here.
        Release(basic, kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1);
        throw;
    }
}

HostSuites::~HostSuites()
{
    Release(m_pBasic, kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion3);
    Release(m_pBasic, kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1);
}

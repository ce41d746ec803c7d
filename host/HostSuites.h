// The two suites the plug-ins take from the host's basic suite: the descriptor registry and the
// action descriptor suite. Held for the life of this object, released in the destructor.
#pragma once

#include "host/HostInterface.h"

class HostSuites {
public:
    // Throws ExceptionSPErr: code errPlugInHostInsufficient with "gFilterRecord->sSPBasic == NULL"
    // when there is no basic suite, the host's code with "AcquireSuite(identifier, version)" when
    // either suite cannot be had (the one already acquired is released again).
    explicit HostSuites(SPBasicSuite* basic);
    ~HostSuites();
    HostSuites(const HostSuites&) = delete;
    HostSuites& operator=(const HostSuites&) = delete;

    const PSDescriptorRegistryProcs& Registry() const { return *m_pRegistry; }
    const PSActionDescriptorProcs& Descriptors() const { return *m_pDescriptors; }

private:
    SPBasicSuite* m_pBasic;
    const PSDescriptorRegistryProcs* m_pRegistry = nullptr;
    const PSActionDescriptorProcs* m_pDescriptors = nullptr;
};

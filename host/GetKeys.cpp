#include "host/GetKeys.h"

#include "common/Helpers.h"
#include "host/ExceptionSPErr.h"

GetKeysAction::GetKeysAction(FilterRecord& record)
{
    PIDescriptorParameters* params = record.descriptorParameters;
    if (params == nullptr || params->descriptor == nullptr || params->readDescriptorProcs == nullptr)
        return;
    m_pParams = params;
    m_pProcs = params->readDescriptorProcs;
    m_pHandleProcs = record.handleProcs;
    m_bActive = true;
    if (m_pProcs->openReadDescriptorProc)
        m_pToken = m_pProcs->openReadDescriptorProc(params->descriptor, nullptr);
}

GetKeysAction::~GetKeysAction()
{
    if (!m_bActive)
        return;
    Close();
    if (m_pHandleProcs != nullptr && m_pHandleProcs->disposeProc)
        m_pHandleProcs->disposeProc(m_pParams->descriptor);
    m_pParams->descriptor = nullptr;
}

void GetKeysAction::Close()
{
    if (m_pToken != nullptr && m_pProcs->closeReadDescriptorProc)
        m_pProcs->closeReadDescriptorProc(m_pToken);
    m_pToken = nullptr;
}

bool GetKeysAction::NextKey(DescType& type)
{
    if (m_pToken == nullptr || !m_pProcs->getKeyProc)
        return false;
    int32_t flags = 0;
    DescriptorKeyID key = 0;
    if (!m_pProcs->getKeyProc(m_pToken, &key, &type, &flags))
        return false;
    m_Key = key;
    return true;
}

void GetKeysAction::Rewind()
{
    if (!m_bActive)
        return;
    Close();
    if (m_pProcs->openReadDescriptorProc)
        m_pToken = m_pProcs->openReadDescriptorProc(m_pParams->descriptor, nullptr);
}

int32_t GetKeysAction::GetInteger()
{
    int32_t value = 0;
    CheckHostCall(m_pProcs->getIntegerProc, KeyContext("GetKeysAction::GetInteger", m_Key), m_pToken, &value);
    return value;
}

float GetKeysAction::GetFloat()
{
    DescType unit = 0;
    double value = 0;
    CheckHostCall(m_pProcs->getUnitFloatProc, KeyContext("GetKeysAction::GetFloat", m_Key), m_pToken, &unit, &value);
    return static_cast<float>(value);
}

float GetKeysAction::GetPercent() { return FractionOfScriptingPercent(GetFloat()); }

bool GetKeysAction::GetBoolean()
{
    Boolean value = 0;
    CheckHostCall(m_pProcs->getBooleanProc, KeyContext("GetKeysAction::GetBoolean", m_Key), m_pToken, &value);
    return value != 0;
}

DescEnum GetKeysAction::GetEnumerated()
{
    DescEnum value = 0;
    CheckHostCall(m_pProcs->getEnumeratedProc, KeyContext("GetKeysAction::GetEnum", m_Key), m_pToken, &value);
    return value;
}

GetKeysRegistry::GetKeysRegistry(SPBasicSuite* basic, std::string uuid)
{
    if (basic == nullptr)
        throw ExceptionSPErr("gFilterRecord->sSPBasic is NULL", errPlugInHostInsufficient);
    m_Suites.emplace(basic);
    const PSDescriptorRegistryProcs& registry = m_Suites->Registry();
    CheckHostCall(registry.Get, "m_RegistryProcs->Get", uuid.c_str(), &m_pDescriptor);
    if (m_pDescriptor != nullptr) {
        const PSActionDescriptorProcs& d = m_Suites->Descriptors();
        try {
            CheckHostCall(d.GetCount, "GetKeysRegistry::GetCount", m_pDescriptor, &m_iCount);
        } catch (...) {
            if (d.Free)
                d.Free(m_pDescriptor);
            throw;
        }
    }
}

GetKeysRegistry::~GetKeysRegistry()
{
    if (m_pDescriptor != nullptr && m_Suites->Descriptors().Free)
        m_Suites->Descriptors().Free(m_pDescriptor);
}

bool GetKeysRegistry::NextKey(DescType& type)
{
    if (m_iIndex >= m_iCount)
        return false;
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    DescriptorKeyID key = 0;
    CheckHostCall(d.GetKey, StringPrintf("GetKeysRegistry::GetKey(%i)", static_cast<int>(m_iIndex)), m_pDescriptor,
                  m_iIndex, &key);
    CheckHostCall(d.GetType, KeyContext("GetKeysRegistry::GetType", key), m_pDescriptor, key, &type);
    m_Key = key;
    ++m_iIndex;
    return true;
}

int32_t GetKeysRegistry::GetInteger()
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    int32_t value = 0;
    CheckHostCall(d.GetInteger, KeyContext("GetKeysRegistry::GetInteger", m_Key), m_pDescriptor, m_Key, &value);
    return value;
}

float GetKeysRegistry::GetFloat()
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    double value = 0;
    CheckHostCall(d.GetFloat, KeyContext("GetKeysRegistry::GetFloat", m_Key), m_pDescriptor, m_Key, &value);
    return static_cast<float>(value);
}

bool GetKeysRegistry::GetBoolean()
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    Boolean value = 0;
    CheckHostCall(d.GetBoolean, KeyContext("GetKeysRegistry::GetBoolean", m_Key), m_pDescriptor, m_Key, &value);
    return value != 0;
}

DescEnum GetKeysRegistry::GetEnumerated()
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    DescType type = 0;
    DescEnum value = 0;
    CheckHostCall(d.GetEnumerated, KeyContext("GetKeysRegistry::GetEnumerated", m_Key), m_pDescriptor, m_Key, &type,
                  &value);
    return value;
}

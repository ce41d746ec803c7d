#include "host/PutKeys.h"

#include "common/Helpers.h"
#include "host/ExceptionSPErr.h"

PutKeysAction::PutKeysAction(FilterRecord& record)
{
    PIDescriptorParameters* params = record.descriptorParameters;
    if (params == nullptr || params->writeDescriptorProcs == nullptr ||
        !params->writeDescriptorProcs->openWriteDescriptorProc)
        return;
    m_pParams = params;
    m_pProcs = params->writeDescriptorProcs;
    m_pHandleProcs = record.handleProcs;
    m_pToken = m_pProcs->openWriteDescriptorProc();
}

PutKeysAction::~PutKeysAction()
{
    if (m_pToken == nullptr)
        return;
    if (m_pHandleProcs != nullptr && m_pHandleProcs->disposeProc)
        m_pHandleProcs->disposeProc(m_pParams->descriptor);
    m_pParams->descriptor = nullptr;
    if (m_pProcs->closeWriteDescriptorProc)
        m_pProcs->closeWriteDescriptorProc(m_pToken, &m_pParams->descriptor);
    m_pParams->recordInfo = plugInDialogOptional;
}

void PutKeysAction::PutInteger(DescriptorKeyID key, int32_t value)
{
    if (m_pToken != nullptr)
        CheckHostCall(m_pProcs->putIntegerProc, KeyContext("PutKeysAction::PutInteger", key), m_pToken, key, value);
}

void PutKeysAction::PutFloat(DescriptorKeyID key, float value, DescType unit)
{
    const double number = value;
    if (m_pToken != nullptr)
        CheckHostCall(m_pProcs->putUnitFloatProc, KeyContext("PutKeysAction::PutFloat", key), m_pToken, key, unit,
                      &number);
}

void PutKeysAction::PutPercent(DescriptorKeyID key, float value)
{
    PutFloat(key, ScriptingPercent(value), unitPercent);
}

void PutKeysAction::PutBoolean(DescriptorKeyID key, bool value)
{
    if (m_pToken != nullptr)
        CheckHostCall(m_pProcs->putBooleanProc, KeyContext("PutKeysAction::PutBoolean", key), m_pToken, key,
                      static_cast<Boolean>(value ? 1 : 0));
}

void PutKeysAction::PutEnum(DescriptorKeyID key, DescEnum value, DescType type)
{
    if (m_pToken != nullptr)
        CheckHostCall(m_pProcs->putEnumeratedProc, KeyContext("PutKeysAction::PutEnum", key), m_pToken, key, type,
                      value);
}

PutKeysRegistry::PutKeysRegistry(SPBasicSuite* basic, std::string uuid) : m_sUuid(std::move(uuid))
{
    m_Suites.emplace(basic);
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    const SPErr error = d.Make ? d.Make(&m_pDescriptor) : errPlugInHostInsufficient;
    if (error != kSPNoError || m_pDescriptor == nullptr)
        throw ExceptionSPErr("m_DescriptorProcs->Make()", error != kSPNoError ? error : errPlugInHostInsufficient);
}

PutKeysRegistry::~PutKeysRegistry()
{
    if (m_Suites->Descriptors().Free)
        m_Suites->Descriptors().Free(m_pDescriptor);
}

void PutKeysRegistry::Commit()
{
    const PSDescriptorRegistryProcs& r = m_Suites->Registry();
    CheckHostCall(r.Register, "m_RegistryProcs->Register", m_sUuid.c_str(), m_pDescriptor, static_cast<Boolean>(1));
}

void PutKeysRegistry::PutInteger(DescriptorKeyID key, int32_t value)
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    CheckHostCall(d.PutInteger, KeyContext("PutKeysRegistry::PutInteger", key), m_pDescriptor, key, value);
}

void PutKeysRegistry::PutFloat(DescriptorKeyID key, float value, DescType unit)
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    CheckHostCall(d.PutUnitFloat, KeyContext("PutKeysRegistry::PutFloat", key), m_pDescriptor, key, unit,
                  static_cast<double>(value));
}

void PutKeysRegistry::PutPercent(DescriptorKeyID key, float value)
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    CheckHostCall(d.PutFloat, KeyContext("PutKeysRegistry::PutPercent", key), m_pDescriptor, key,
                  static_cast<double>(value));
}

void PutKeysRegistry::PutBoolean(DescriptorKeyID key, bool value)
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    CheckHostCall(d.PutBoolean, KeyContext("PutKeysRegistry::PutBoolean", key), m_pDescriptor, key,
                  static_cast<Boolean>(value ? 1 : 0));
}

void PutKeysRegistry::PutEnum(DescriptorKeyID key, DescEnum value, DescType type)
{
    const PSActionDescriptorProcs& d = m_Suites->Descriptors();
    CheckHostCall(d.PutEnumerated, KeyContext("PutKeysRegistry::PutEnum", key), m_pDescriptor, key, type, value);
}

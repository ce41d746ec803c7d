// Writers of key/value pairs: a new scripting descriptor that the host records for replay
// (PutKeysAction) or the plug-in's remembered-settings entry in the registry (PutKeysRegistry).
// Every failing host call throws ExceptionSPErr naming the operation and the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/HostInterface.h"
#include "host/HostSuites.h"

class PutKeys {
public:
    virtual ~PutKeys() = default;
    virtual void Commit() = 0;
    virtual void PutInteger(DescriptorKeyID key, int32_t value) = 0;
    virtual void PutFloat(DescriptorKeyID key, float value, DescType unit) = 0;
    // value is a fraction; the scripting descriptor keeps it as percent.
    virtual void PutPercent(DescriptorKeyID key, float value) = 0;
    virtual void PutBoolean(DescriptorKeyID key, bool value) = 0;
    virtual void PutEnum(DescriptorKeyID key, DescEnum value, DescType type) = 0;
};

// Inactive (every operation does nothing) without descriptor parameters or write procedures.
// When active, the destructor hands the new descriptor to the host: the old one is disposed, the
// new one put in its place, and recordInfo set to plugInDialogOptional.
// The percent a scripting descriptor carries for a fraction.
inline float ScriptingPercent(float fraction) { return fraction * 100.0f; }

class PutKeysAction : public PutKeys {
public:
    explicit PutKeysAction(FilterRecord& record);
    ~PutKeysAction() override;
    PutKeysAction(const PutKeysAction&) = delete;
    PutKeysAction& operator=(const PutKeysAction&) = delete;

    void Commit() override {}
    void PutInteger(DescriptorKeyID key, int32_t value) override;
    void PutFloat(DescriptorKeyID key, float value, DescType unit) override;
    void PutPercent(DescriptorKeyID key, float value) override;
    void PutBoolean(DescriptorKeyID key, bool value) override;
    void PutEnum(DescriptorKeyID key, DescEnum value, DescType type) override;

private:
    PIDescriptorParameters* m_pParams = nullptr;
    const WriteDescriptorProcs* m_pProcs = nullptr;
    HandleProcs* m_pHandleProcs = nullptr;
    PIWriteDescriptor m_pToken = nullptr;
};

// Builds a new descriptor; Commit registers it, persistently, under the plug-in's UUID string.
class PutKeysRegistry : public PutKeys {
public:
    PutKeysRegistry(SPBasicSuite* basic, std::string uuid);
    ~PutKeysRegistry() override;
    PutKeysRegistry(const PutKeysRegistry&) = delete;
    PutKeysRegistry& operator=(const PutKeysRegistry&) = delete;

    void Commit() override;
    void PutInteger(DescriptorKeyID key, int32_t value) override;
    void PutFloat(DescriptorKeyID key, float value, DescType unit) override;
    void PutPercent(DescriptorKeyID key, float value) override;
    void PutBoolean(DescriptorKeyID key, bool value) override;
    void PutEnum(DescriptorKeyID key, DescEnum value, DescType type) override;

private:
    std::optional<HostSuites> m_Suites;
    std::string m_sUuid;
    PIActionDescriptor m_pDescriptor = nullptr;
};

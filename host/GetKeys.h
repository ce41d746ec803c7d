// Readers of key/value pairs: from the scripting descriptor of the current call (GetKeysAction)
// or from the plug-in's remembered-settings entry in the host's registry (GetKeysRegistry).
// Every failing host call throws ExceptionSPErr naming the operation and the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/HostInterface.h"
#include "host/HostSuites.h"

class GetKeys {
public:
    virtual ~GetKeys() = default;
    // Moves to the next key and gives its type; false when no key is left (or the reader is inactive).
    virtual bool NextKey(DescType& type) = 0;
    virtual void Rewind() = 0;
    virtual DescriptorKeyID CurrentKey() const = 0;
    virtual int32_t GetInteger() = 0;
    virtual float GetFloat() = 0;
    // A percentage as a fraction (the registry keeps fractions already).
    virtual float GetPercent() = 0;
    virtual bool GetBoolean() = 0;
    virtual DescEnum GetEnumerated() = 0;
};

// Reads descriptorParameters->descriptor. Inactive (no keys) without descriptor parameters, without a
// descriptor or without read procedures. When active, the destructor consumes the descriptor: it is
// disposed and set to null whether or not a key was read.
// The fraction a scripting descriptor's percent is read back as.
inline float FractionOfScriptingPercent(float percent) { return percent * 0.01f; }

class GetKeysAction : public GetKeys {
public:
    explicit GetKeysAction(FilterRecord& record);
    ~GetKeysAction() override;
    GetKeysAction(const GetKeysAction&) = delete;
    GetKeysAction& operator=(const GetKeysAction&) = delete;

    bool IsActive() const { return m_pToken != nullptr; }
    bool NextKey(DescType& type) override;
    void Rewind() override;
    DescriptorKeyID CurrentKey() const override { return m_Key; }
    int32_t GetInteger() override;
    float GetFloat() override;
    float GetPercent() override;
    bool GetBoolean() override;
    DescEnum GetEnumerated() override;

private:
    void Close();

    PIDescriptorParameters* m_pParams = nullptr;
    const ReadDescriptorProcs* m_pProcs = nullptr;
    HandleProcs* m_pHandleProcs = nullptr;
    PIReadDescriptor m_pToken = nullptr;
    bool m_bActive = false;
    DescriptorKeyID m_Key = 0;
};

// Reads the registry entry stored under the plug-in's UUID string; no entry means no keys.
class GetKeysRegistry : public GetKeys {
public:
    GetKeysRegistry(SPBasicSuite* basic, std::string uuid);
    ~GetKeysRegistry() override;
    GetKeysRegistry(const GetKeysRegistry&) = delete;
    GetKeysRegistry& operator=(const GetKeysRegistry&) = delete;

    bool NextKey(DescType& type) override;
    void Rewind() override { m_iIndex = 0; }
    DescriptorKeyID CurrentKey() const override { return m_Key; }
    int32_t GetInteger() override;
    float GetFloat() override;
    float GetPercent() override { return GetFloat(); }
    bool GetBoolean() override;
    DescEnum GetEnumerated() override;

private:
    std::optional<HostSuites> m_Suites;
    PIActionDescriptor m_pDescriptor = nullptr;
    uint32_t m_iCount = 0;
    uint32_t m_iIndex = 0;
    DescriptorKeyID m_Key = 0;
};

/* The filter host interface: the records, callbacks and suites through which a host drives a
 * filter plug-in (Calmora.8bf, Acutix.8bf) and the plug-in reaches the host. Plain C, so a host in
 * any language can implement it; our host program filterhost is one.
 *
 * Conventions
 * - Every callback table starts with an opaque `context` that the host fills; each function of the
 *   table receives that context as its first argument, so a host needs no global state. The
 *   plug-in never looks into a context, a token, a handle or a descriptor: all are the host's.
 * - A null function pointer in a table the host hands out means "not offered"; the plug-in treats
 *   it like a failing call (suites) or skips the step (descriptor procedures, platform questions).
 * - Rectangles are (top, left, bottom, right), bottom and right exclusive; points are (v, h),
 *   v vertical.
 * - "host" / "plug-in" in the field notes say who writes the field and when. Fields the plug-in
 *   writes are read back by the host after the call named.
 * - Changes to this header are additive (new fields at the end of a struct, new constants).
 *
 * Threading: the host calls PluginMain on one thread (its main thread) and every callback below
 * is called by the plug-in from that same thread, during a PluginMain call.
 */
#ifndef CALMORA_HOST_HOST_INTERFACE_H
#define CALMORA_HOST_HOST_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t OSErr;       /* host result code of a selector or a record callback */
typedef int32_t SPErr;       /* suite result code; 0 is success */
typedef uint8_t HostBoolean; /* 0 false, anything else true */
typedef int32_t Fixed;       /* 16.16 fixed point: 0x10000 is 1.0 */

/* Four-character codes: the first character in the most significant byte ("gauS" = 0x67617553). */
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescType;
typedef uint32_t DescEnum;

/* ---- result codes ---------------------------------------------------------------------------- */
enum {
    noErr = 0,
    memFullErr = -108,                 /* out of memory; the plug-in shows no message */
    userCanceledErr = -128,            /* cancelled, or failed after the plug-in showed its own message */
    errPlugInHostInsufficient = -30900 /* the host lacks an interface (here: sSPBasic missing) */
};
enum { kSPNoError = 0 };

/* ---- selectors of PluginMain ----------------------------------------------------------------- */
enum {
    filterSelectorAbout = 0,      /* record: AboutRecord; result is not written */
    filterSelectorParameters = 1, /* record: FilterRecord */
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,    /* the plug-in does all its work here */
    filterSelectorContinue = 4, /* called until the three requested rectangles come back empty */
    filterSelectorFinish = 5
};

/* ---- playInfo / recordInfo of PIDescriptorParameters ----------------------------------------- */
enum {
    plugInDialogDontDisplay = 0, /* playInfo: replay without a dialog */
    plugInDialogDisplay = 1,     /* playInfo: show the dialog */
    plugInDialogSilent = 2       /* playInfo: replay silently */
};
enum {
    plugInDialogOptional = 0, /* recordInfo */
    plugInDialogRequired = 1,
    plugInDialogNone = 2
};

/* ---- geometry ------------------------------------------------------------------------------- */
typedef struct HostPoint {
    int16_t v;
    int16_t h;
} HostPoint;

typedef struct HostRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} HostRect;

typedef struct VPoint {
    int32_t v;
    int32_t h;
} VPoint;

typedef struct VRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} VRect;

/* 32-bit sizes and rectangles. When the host offers this block (bigDocumentData non-null), the
 * plug-in sets PluginUsing32BitCoordinates to 1 at every selector and from then on reads and
 * writes only the 32-bit fields here; without it, only the 16-bit fields of FilterRecord. */
typedef struct BigDocumentStruct {
    int32_t PluginUsing32BitCoordinates; /* plug-in: 1 at every selector (host: 0 before the first) */
    VPoint imageSize32;                  /* host: document size (v height, h width), before every selector */
    VRect filterRect32;                  /* host: bounds of the selection (the whole image without one) */
    VRect inRect32;                      /* plug-in: left as the host set it; continue selector: all 0 */
    VRect outRect32;  /* plug-in: start: (0, 0, height, width) before advanceState; continue: all 0 */
    VRect maskRect32; /* plug-in: as outRect32 */
} BigDocumentStruct;

/* ---- platform data --------------------------------------------------------------------------- */
/* Keys the plug-in may ask about (the debug console opens while left Ctrl and left Shift are held
 * down when the filter is invoked from the host's foreground window). */
enum { hostKeyLeftControl = 0, hostKeyLeftShift = 1, hostKeyRightControl = 2, hostKeyRightShift = 3 };

typedef struct PlatformData {
    /* host: the window that owns every dialog and message box of the plug-in, as the toolkit's
     * native handle (a QWidget* for a Qt host); null for a host without windows. */
    void* hwnd;
    void* context; /* host: passed to both questions */
    /* host: whether the host's foreground window belongs to the calling process; null = no. */
    HostBoolean (*isForegroundProcess)(void* context);
    /* host: whether the key (hostKey...) is held down at this moment; null = no key is. */
    HostBoolean (*isKeyDown)(void* context, int32_t key);
} PlatformData;

/* ---- handles --------------------------------------------------------------------------------- */
typedef struct HostOpaqueHandle* Handle; /* a host-owned block of memory */
typedef Handle PIDescriptorHandle;       /* a scripting descriptor, as a handle */

typedef struct HandleProcs {
    void* context; /* host */
    /* host: frees a handle the host created; a null handle is accepted and does nothing. */
    void (*disposeProc)(void* context, Handle handle);
} HandleProcs;

/* ---- scripting descriptor procedures --------------------------------------------------------- */
typedef struct HostOpaqueReadToken* PIReadDescriptor;   /* an open read of a descriptor */
typedef struct HostOpaqueWriteToken* PIWriteDescriptor; /* a descriptor being written */

typedef struct ReadDescriptorProcs {
    void* context; /* host */
    /* Opens a read of descriptor. keyArray is unused by the plug-ins (always null). Null on failure. */
    PIReadDescriptor (*openReadDescriptorProc)(void* context, PIDescriptorHandle descriptor,
                                               const DescriptorKeyID* keyArray);
    /* Ends the read; the descriptor stays the caller's. */
    OSErr (*closeReadDescriptorProc)(void* context, PIReadDescriptor token);
    /* Moves to the next key: true and its key and type, or false when no key is left. flags: 0. */
    HostBoolean (*getKeyProc)(void* context, PIReadDescriptor token, DescriptorKeyID* key, DescType* type,
                              int32_t* flags);
    /* Value of the current key. A key of another type is an error (non-zero result). */
    OSErr (*getIntegerProc)(void* context, PIReadDescriptor token, int32_t* value);
    OSErr (*getUnitFloatProc)(void* context, PIReadDescriptor token, DescType* unit, double* value);
    OSErr (*getBooleanProc)(void* context, PIReadDescriptor token, HostBoolean* value);
    OSErr (*getEnumeratedProc)(void* context, PIReadDescriptor token, DescEnum* value);
} ReadDescriptorProcs;

typedef struct WriteDescriptorProcs {
    void* context; /* host */
    /* Starts a new, empty descriptor. Null on failure. */
    PIWriteDescriptor (*openWriteDescriptorProc)(void* context);
    /* Ends the write and hands out the new descriptor (a handle the host owns and later records). */
    OSErr (*closeWriteDescriptorProc)(void* context, PIWriteDescriptor token, PIDescriptorHandle* newDescriptor);
    OSErr (*putIntegerProc)(void* context, PIWriteDescriptor token, DescriptorKeyID key, int32_t value);
    /* unit: "#Pxl", "#Ang" or "#Prc"; value points to the number. */
    OSErr (*putUnitFloatProc)(void* context, PIWriteDescriptor token, DescriptorKeyID key, DescType unit,
                              const double* value);
    OSErr (*putBooleanProc)(void* context, PIWriteDescriptor token, DescriptorKeyID key, HostBoolean value);
    OSErr (*putEnumeratedProc)(void* context, PIWriteDescriptor token, DescriptorKeyID key, DescType type,
                               DescEnum value);
} WriteDescriptorProcs;

typedef struct PIDescriptorParameters {
    int16_t descriptorParametersVersion; /* host: 0 */
    /* host: plugInDialogDontDisplay, plugInDialogDisplay or plugInDialogSilent, before start. */
    int16_t playInfo;
    /* plug-in: plugInDialogOptional when it hands back a new descriptor (start). */
    int16_t recordInfo;
    /* host: the descriptor to replay, or null; before start.
     * plug-in: during start, disposes the one it was given (disposeProc) and sets null, then puts
     * the descriptor it recorded here (closeWriteDescriptorProc). The host records that one after a
     * start that returned noErr, and owns (and frees) whatever is here after the call. */
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs; /* host; null = the plug-in records nothing */
    ReadDescriptorProcs* readDescriptorProcs;   /* host; null = the plug-in reads nothing */
} PIDescriptorParameters;

/* ---- suites through the basic suite ---------------------------------------------------------- */
typedef struct HostOpaqueActionDescriptor* PIActionDescriptor; /* a host-owned key/value set */

/* Descriptor registry suite: one descriptor per key string (a plug-in uses its UUID string). */
#define kPSDescriptorRegistrySuite "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kPSDescriptorRegistrySuiteVersion1 1

typedef struct PSDescriptorRegistryProcs {
    void* context; /* host */
    /* Stores a copy of descriptor under key, replacing any entry; persistent entries survive the
     * host's restart. The caller keeps (and frees) its descriptor. */
    SPErr (*Register)(void* context, const char* key, PIActionDescriptor descriptor, HostBoolean persistent);
    /* A new copy of the entry, which the caller frees with Free; *descriptor = null when there is
     * no entry (with result 0). */
    SPErr (*Get)(void* context, const char* key, PIActionDescriptor* descriptor);
} PSDescriptorRegistryProcs;

/* Action descriptor suite: building and reading key/value sets. */
#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
#define kPSActionDescriptorSuiteVersion3 3

typedef struct PSActionDescriptorProcs {
    void* context; /* host */
    SPErr (*Make)(void* context, PIActionDescriptor* descriptor);
    SPErr (*Free)(void* context, PIActionDescriptor descriptor);
    SPErr (*GetCount)(void* context, PIActionDescriptor descriptor, uint32_t* count);
    /* Key at index 0 … count−1, in the order the keys were put. */
    SPErr (*GetKey)(void* context, PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    /* Type of a key's value: typeInteger, typeUnitFloat, typeFloat, typeBoolean or typeEnumerated. */
    SPErr (*GetType)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type);
    SPErr (*GetInteger)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    /* The number of a float key, also of one stored with a unit (PutUnitFloat). */
    SPErr (*GetFloat)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*GetBoolean)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, HostBoolean* value);
    SPErr (*GetEnumerated)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type,
                           DescEnum* value);
    SPErr (*PutInteger)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*PutFloat)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*PutUnitFloat)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType unit,
                          double value);
    SPErr (*PutBoolean)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, HostBoolean value);
    SPErr (*PutEnumerated)(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType type,
                           DescEnum value);
} PSActionDescriptorProcs;

/* Value types reported by GetType and getKeyProc. */
enum {
    typeInteger = 0x6C6F6E67,   /* 'long' */
    typeFloat = 0x646F7562,     /* 'doub' */
    typeUnitFloat = 0x556E7446, /* 'UntF' */
    typeBoolean = 0x626F6F6C,   /* 'bool' */
    typeEnumerated = 0x656E756D /* 'enum' */
};
/* Units of unit floats. */
enum {
    unitPixels = 0x2350786C, /* '#Pxl' */
    unitAngle = 0x23416E67,  /* '#Ang' */
    unitPercent = 0x23507263 /* '#Prc' */
};

typedef struct SPBasicSuite {
    void* context; /* host */
    /* A suite table by identifier and version (a PSDescriptorRegistryProcs* or a
     * PSActionDescriptorProcs*, as const void*); non-zero when the host has no such suite. Every
     * successful acquisition is matched by one ReleaseSuite. */
    SPErr (*AcquireSuite)(void* context, const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(void* context, const char* name, int32_t version);
} SPBasicSuite;

/* ---- the records ----------------------------------------------------------------------------- */
typedef struct AboutRecord {
    PlatformData* platformData; /* host: owner of the about box; may be null */
    SPBasicSuite* sSPBasic;     /* host; may be null */
} AboutRecord;

typedef struct FilterRecord {
    /* host: passed to advanceState; the plug-in never reads it otherwise. */
    void* hostContext;
    /* host: fills the buffers the plug-in requested (outRect, maskRect, planes, rates below):
     * afterwards outData holds the source pixels and maskData the selection. Non-zero on failure
     * (an OSErr the plug-in returns to the host unchanged). The plug-in calls it once per start. */
    OSErr (*advanceState)(void* hostContext);

    /* 16-bit sizes and rectangles, used when bigDocumentData is null. */
    HostPoint imageSize;                /* host: document size (v height, h width) */
    HostRect filterRect;                /* host: bounds of the selection (the whole image without one) */
    HostRect inRect;                    /* plug-in: left as the host set it; continue: all 0 */
    HostRect outRect;                   /* plug-in: start: (0, 0, height, width) before advanceState; continue: all 0 */
    HostRect maskRect;                  /* plug-in: as outRect */
    BigDocumentStruct* bigDocumentData; /* host: 32-bit sizes and rectangles, or null */

    int16_t planes; /* host: samples per pixel in outData (colour planes, then transparency, masks) */
    int16_t depth;  /* host: bits per sample, 8 or 16 (16-bit samples run 0 … 32768) */
    /* Plane layout, host: colour planes and extra planes of the document (see ReadHostImage). */
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;

    /* Requests, plug-in: set at start before advanceState. */
    int16_t inLoPlane;     /* 0 */
    int16_t inHiPlane;     /* planes − 1 */
    int16_t outLoPlane;    /* 0 */
    int16_t outHiPlane;    /* planes − 1 */
    Fixed inputRate;       /* 0x10000: no subsampling */
    Fixed maskRate;        /* 0x10000 */
    int16_t inputPadding;  /* 255 */
    int16_t maskPadding;   /* 255 */
    int16_t outputPadding; /* host's; the plug-in does not touch it */

    /* host, by advanceState: the whole outRect, planes interleaved, rows outRowBytes apart, holding
     * the source pixels (the host copies the source into it). The plug-in writes its result here
     * in place; the host takes it back after the continue selector empties the rectangles. */
    void* outData;
    int32_t outRowBytes; /* host, by advanceState */
    /* host, by advanceState: one byte per pixel of maskRect (0 unselected … 255 selected), rows
     * maskRowBytes apart; null when there is no selection. */
    const void* maskData;
    int32_t maskRowBytes; /* host, by advanceState */

    PlatformData* platformData;                   /* host; may be null */
    HandleProcs* handleProcs;                     /* host; may be null */
    PIDescriptorParameters* descriptorParameters; /* host; null = no scripting */
    SPBasicSuite* sSPBasic;                       /* host; null = no registry */
} FilterRecord;

/* The plug-in's one export. selector: filterSelector...; record: AboutRecord* for the about
 * selector, else FilterRecord*; data: unused (pass a pointer to a zeroed intptr_t); result: the
 * host sets noErr before the call, the plug-in writes its result (not for about). */
typedef void (*PluginMainProc)(int16_t selector, void* record, intptr_t* data, int16_t* result);
#define kPluginMainSymbol "PluginMain"

#ifdef __cplusplus
}
#endif

#endif

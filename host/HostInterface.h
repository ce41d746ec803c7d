/* Photoshop's filter plug-in interface, in its binary form: the records, callback tables and
 * suites through which a host drives a filter plug-in (Calmora.8bf, Acutix.8bf) and the plug-in
 * reaches the host. Written here from the published field lists and byte offsets; every offset and
 * size is asserted at the end, for 8-byte pointers (Win64, and x86-64 Linux, which lays the records
 * out the same way) and for 4-byte pointers (Win32).
 *
 * Conventions
 * - No callback receives a context: a host finds its own state for the current call itself (our
 *   hosts keep a thread-local pointer to it, set around each PluginMain call).
 * - FilterRecord and BigDocumentStruct are packed to 4 bytes, on every platform, so one layout holds
 *   everywhere. Many pointers in FilterRecord are therefore not 8-byte aligned: read and write them
 *   through the struct, never through a pointer or a reference to the field (a function taking
 *   `const T&`, such as a test assertion, gets a copy instead). The tables and suites have natural
 *   alignment.
 * - A null function pointer in a table means "not offered"; the plug-ins treat it as a failing call.
 *   Function slots the plug-ins never call are typed as UnusedProc; a host leaves them null.
 * - Rectangles are (top, left, bottom, right), bottom and right exclusive; points are (v, h).
 * - Four-character codes are uint32_t with the first character in the most significant byte
 *   ('8BIM' = 0x3842494D).
 *
 * Threading: the host calls PluginMain on its main thread and every callback below is called by
 * the plug-in from that thread, during a PluginMain call.
 */
#ifndef CALMORA_HOST_HOST_INTERFACE_H
#define CALMORA_HOST_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean; /* 0 false, anything else true */
typedef int16_t OSErr;         /* host result code of a selector or a record callback */
typedef int32_t SPErr;         /* suite result code; 0 is success */
typedef int32_t Fixed;         /* 16.16 fixed point: 0x10000 is 1.0 */
typedef uint32_t OSType;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescType;
typedef uint32_t DescEnum;
typedef uint32_t DescUnitID;

typedef struct PIOpaqueHandle* Handle; /* a host-owned block of memory */
typedef Handle PIDescriptorHandle;     /* a scripting descriptor, as a handle */
typedef struct PIOpaqueReadDescriptor* PIReadDescriptor;
typedef struct PIOpaqueWriteDescriptor* PIWriteDescriptor;
typedef struct PIOpaqueActionDescriptor* PIActionDescriptor;

/* A function slot the plug-ins never call. */
typedef void (*UnusedProc)(void);

/* ---- constants --------------------------------------------------------------------------------- */
enum {
    filterSelectorAbout = 0, /* record: AboutRecord; result is not written */
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4, /* called until the three requested rectangles come back empty */
    filterSelectorFinish = 5
};

enum {
    noErr = 0,
    memFullErr = -108,
    userCanceledErr = -128,
    filterBadParameters = -30100,
    filterBadMode = -30101,
    errPlugInHostInsufficient = -30900,
    errPlugInPropertyUndefined = -30901,
    errReportString = -30904
};
enum { kSPNoError = 0 };

enum { plugInDialogDontDisplay = 0, plugInDialogDisplay = 1, plugInDialogSilent = 2 }; /* playInfo */
enum { plugInDialogOptional = 0, plugInDialogRequired = 1, plugInDialogNone = 2 };     /* recordInfo */

enum {
    typeInteger = 0x6C6F6E67,    /* 'long' */
    typeFloat = 0x646F7562,      /* 'doub' */
    typeUnitFloat = 0x556E7446,  /* 'UntF' */
    typeBoolean = 0x626F6F6C,    /* 'bool' */
    typeEnumerated = 0x656E756D, /* 'enum' */
    unitPixels = 0x2350786C,     /* '#Pxl' */
    unitAngle = 0x23416E67,      /* '#Ang' */
    unitPercent = 0x23507263     /* '#Prc' */
};

#define kPhotoshopSignature 0x3842494Du /* '8BIM': hostSig of Photoshop, vendor of the PiPL properties */
#define kFilterKind 0x3842464Du         /* '8BFM': the PiPL kind of a filter plug-in */

enum {
    filterCaseUnsupported = -1,
    filterCaseFlatImageNoSelection = 1,
    filterCaseFlatImageWithSelection = 2,
    filterCaseFloatingSelection = 3,
    filterCaseEditableTransparencyNoSelection = 4,
    filterCaseEditableTransparencyWithSelection = 5,
    filterCaseProtectedTransparencyNoSelection = 6,
    filterCaseProtectedTransparencyWithSelection = 7
};

enum {
    filterDataHandlingCantFilter = 0,
    filterDataHandlingNone = 1,
    filterDataHandlingBlackMat = 2,
    filterDataHandlingGrayMat = 3,
    filterDataHandlingWhiteMat = 4,
    filterDataHandlingDefringe = 5,
    filterDataHandlingBlackZap = 6,
    filterDataHandlingGrayZap = 7,
    filterDataHandlingWhiteZap = 8,
    filterDataHandlingFillMask = 9,
    filterDataHandlingBackgroundZap = 10,
    filterDataHandlingForegroundZap = 11
};

/* Bits of FilterCaseInfo.flags1. */
enum {
    PIFilterDontCopyToDestinationBit = 0,
    PIFilterWorksWithBlankDataBit = 1,
    PIFilterFiltersLayerMaskBit = 2,
    PIFilterWritesOutsideSelectionBit = 3
};

/* ---- geometry and small records ---------------------------------------------------------------- */
typedef struct Point {
    int16_t v;
    int16_t h;
} Point;

typedef struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} Rect;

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

typedef struct PSRGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} PSRGBColor;

typedef uint8_t FilterColor[4];

typedef struct PlugInMonitor {
    Fixed gamma;
    Fixed redX, redY;
    Fixed greenX, greenY;
    Fixed blueX, blueY;
    Fixed whiteX, whiteY;
    Fixed ambient;
} PlugInMonitor;

/* The window that owns every dialog and message box of the plug-in: an HWND on Windows; on Linux
 * the toolkit's owner window (a QWidget*) or 0 for a host without windows. */
typedef struct PlatformData {
    intptr_t hwnd;
} PlatformData;

#pragma pack(push, 1)
/* One entry of the PiPL's filter-case property. */
typedef struct FilterCaseInfo {
    char inputHandling; /* filterDataHandling... */
    char outputHandling;
    char flags1; /* PIFilter...Bit */
    char flags2;
} FilterCaseInfo;
#pragma pack(pop)

/* ---- handles ----------------------------------------------------------------------------------- */
typedef struct HandleProcs {
    int16_t handleProcsVersion; /* 1 */
    int16_t numHandleProcs;     /* 8 */
    Handle (*newProc)(int32_t size);
    /* Frees a handle the host made; a null handle does nothing. */
    void (*disposeProc)(Handle handle);
    UnusedProc getSizeProc;
    UnusedProc setSizeProc;
    UnusedProc lockProc;
    UnusedProc unlockProc;
    UnusedProc recoverSpaceProc;
    UnusedProc disposeRegularHandleProc;
} HandleProcs;

/* ---- scripting descriptor procedures ----------------------------------------------------------- */
typedef struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion; /* 0 */
    int16_t numReadDescriptorProcs;     /* 18 */
    /* keyArray: a zero-terminated list of the keys wanted, or null. Null on failure. */
    PIReadDescriptor (*openReadDescriptorProc)(PIDescriptorHandle descriptor, DescriptorKeyID* keyArray);
    OSErr (*closeReadDescriptorProc)(PIReadDescriptor token);
    /* Moves to the next key: true with its key, type and flags; false when no key is left. */
    Boolean (*getKeyProc)(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags);
    /* Values of the current key. A key of another type is an error (non-zero result). */
    OSErr (*getIntegerProc)(PIReadDescriptor token, int32_t* value);
    OSErr (*getFloatProc)(PIReadDescriptor token, double* value);
    OSErr (*getUnitFloatProc)(PIReadDescriptor token, DescUnitID* unit, double* value);
    OSErr (*getBooleanProc)(PIReadDescriptor token, Boolean* value);
    UnusedProc getTextProc;
    UnusedProc getAliasProc;
    OSErr (*getEnumeratedProc)(PIReadDescriptor token, DescEnum* value);
    UnusedProc getClassProc;
    UnusedProc getSimpleReferenceProc;
    UnusedProc getObjectProc;
    UnusedProc getCountProc;
    UnusedProc getStringProc;
    UnusedProc getPinnedIntegerProc;
    UnusedProc getPinnedFloatProc;
    UnusedProc getPinnedUnitFloatProc;
} ReadDescriptorProcs;

typedef struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;                /* 0 */
    int16_t numWriteDescriptorProcs;                    /* 16 */
    PIWriteDescriptor (*openWriteDescriptorProc)(void); /* null on failure */
    /* Ends the write and hands out the new descriptor (a handle the host owns and records). */
    OSErr (*closeWriteDescriptorProc)(PIWriteDescriptor token, PIDescriptorHandle* newDescriptor);
    OSErr (*putIntegerProc)(PIWriteDescriptor token, DescriptorKeyID key, int32_t value);
    OSErr (*putFloatProc)(PIWriteDescriptor token, DescriptorKeyID key, const double* value);
    OSErr (*putUnitFloatProc)(PIWriteDescriptor token, DescriptorKeyID key, DescUnitID unit, const double* value);
    OSErr (*putBooleanProc)(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);
    UnusedProc putTextProc;
    UnusedProc putAliasProc;
    OSErr (*putEnumeratedProc)(PIWriteDescriptor token, DescriptorKeyID key, DescType type, DescEnum value);
    UnusedProc putClassProc;
    UnusedProc putSimpleReferenceProc;
    UnusedProc putObjectProc;
    UnusedProc putCountProc;
    UnusedProc putStringProc;
    UnusedProc putScopedClassProc;
    UnusedProc putScopedObjectProc;
} WriteDescriptorProcs;

typedef struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;   /* host: plugInDialogDontDisplay, ...Display or ...Silent */
    int16_t recordInfo; /* plug-in: plugInDialogOptional when it hands back a descriptor */
    /* host: the descriptor to replay, or null. The plug-in disposes it and puts the one it recorded
     * here; the host owns whatever is here after the call. */
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs; /* null: the plug-in records nothing */
    ReadDescriptorProcs* readDescriptorProcs;   /* null: the plug-in reads nothing */
} PIDescriptorParameters;

/* ---- suites ------------------------------------------------------------------------------------ */
#define kSPBasicSuite "SP Basic Suite"
#define kSPBasicSuiteVersion 4

typedef struct SPBasicSuite {
    /* A suite table by name and version; non-zero when the host has no such suite. Every
     * successful acquisition is matched by one ReleaseSuite. */
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
    UnusedProc IsEqual;
    UnusedProc AllocateBlock;
    UnusedProc FreeBlock;
    UnusedProc ReallocateBlock;
    UnusedProc Undefined;
} SPBasicSuite;

/* One descriptor per key string (a plug-in uses its UUID string). */
#define kPSDescriptorRegistrySuite "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kPSDescriptorRegistrySuiteVersion1 1

typedef struct PSDescriptorRegistryProcs {
    /* Stores a copy of descriptor under key, replacing any entry; persistent entries survive the
     * host's restart. The caller keeps (and frees) its descriptor. */
    SPErr (*Register)(const char* key, PIActionDescriptor descriptor, Boolean isPersistent);
    SPErr (*Erase)(const char* key);
    /* A copy of the entry, which the caller frees with Free; null (and 0) when there is none. */
    SPErr (*Get)(const char* key, PIActionDescriptor* descriptor);
} PSDescriptorRegistryProcs;

#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
#define kPSActionDescriptorSuiteVersion2 2
#define kPSActionDescriptorSuiteVersion3 3

/* The action descriptor suite up to GetEnumerated; later versions append functions. */
typedef struct PSActionDescriptorProcs {
    SPErr (*Make)(PIActionDescriptor* descriptor);
    SPErr (*Free)(PIActionDescriptor descriptor);
    SPErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type);
    /* Key at index 0 ... count - 1. */
    SPErr (*GetKey)(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    UnusedProc HasKey;
    SPErr (*GetCount)(PIActionDescriptor descriptor, uint32_t* count);
    UnusedProc IsEqual;
    UnusedProc Erase;
    UnusedProc Clear;
    SPErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*PutUnitFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, DescUnitID unit, double value);
    UnusedProc PutString;
    SPErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    UnusedProc PutList;
    UnusedProc PutObject;
    UnusedProc PutGlobalObject;
    SPErr (*PutEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescType enumType, DescEnum value);
    UnusedProc PutReference;
    UnusedProc PutClass;
    UnusedProc PutGlobalClass;
    UnusedProc PutAlias;
    SPErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    /* The number of a float key, also of one stored with a unit (PutUnitFloat). */
    SPErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    UnusedProc GetUnitFloat;
    UnusedProc GetStringLength;
    UnusedProc GetString;
    SPErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    UnusedProc GetList;
    UnusedProc GetObject;
    UnusedProc GetGlobalObject;
    SPErr (*GetEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescType* enumType, DescEnum* value);
} PSActionDescriptorProcs;

/* ---- the records ------------------------------------------------------------------------------- */
typedef struct AboutRecord {
    void* platformData; /* PlatformData*: owner of the about box; may be null */
    SPBasicSuite* sSPBasic;
    void* plugInRef;
    char reserved[244];
} AboutRecord;

#pragma pack(push, 4)

/* 32-bit sizes and rectangles. When the host offers this block (bigDocumentData non-null), the
 * plug-in sets PluginUsing32BitCoordinates to 1 and from then on uses these fields instead of the
 * 16-bit ones of FilterRecord. */
typedef struct BigDocumentStruct {
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint floatCoord32;
    VPoint wholeSize32;
} BigDocumentStruct;

typedef struct FilterRecord {
    int32_t serialNumber;
    UnusedProc abortProc;
    UnusedProc progressProc;
    Handle parameters;
    Point imageSize; /* v height, h width */
    int16_t planes;  /* samples per pixel in outData */
    Rect filterRect; /* bounds of the selection (the whole image without one) */
    PSRGBColor background;
    PSRGBColor foreground;
    int32_t maxSpace;
    int32_t bufferSpace;
    Rect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Rect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData; /* by advanceState: outRect of the requested planes, interleaved */
    int32_t outRowBytes;
    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData; /* by advanceState: one byte per pixel of maskRect, or null without a selection */
    int32_t maskRowBytes;
    FilterColor backColor;
    FilterColor foreColor;
    OSType hostSig;
    UnusedProc hostProc;
    int16_t imageMode;
    Fixed imageHRes;
    Fixed imageVRes;
    Point floatCoord;
    Point wholeSize;
    PlugInMonitor monitor;
    PlatformData* platformData;
    void* bufferProcs;
    void* resourceProcs;
    UnusedProc processEvent;
    UnusedProc displayPixels;
    HandleProcs* handleProcs;
    Boolean supportsDummyChannels;
    Boolean supportsAlternateLayouts;
    int16_t wantLayout;
    int16_t filterCase;
    int16_t dummyPlaneValue;
    void* premiereHook;
    /* Fills the buffers the plug-in requested (rectangles, planes, rates, padding); non-zero on
     * failure, a code the plug-in returns to the host unchanged. */
    OSErr (*advanceState)(void);
    Boolean supportsAbsolute;
    Boolean wantsAbsolute;
    UnusedProc getPropertyObsolete;
    Boolean cannotUndo;
    Boolean supportsPadding;
    int16_t inputPadding;
    int16_t outputPadding;
    int16_t maskPadding;
    char samplingSupport;
    char reservedByte;
    Fixed inputRate;
    Fixed maskRate;
    UnusedProc colorServices;
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;
    int16_t absLayerPlanes;
    int16_t absTransparencyMask;
    int16_t absLayerMasks;
    int16_t absInvertedLayerMasks;
    int16_t absNonLayerPlanes;
    int16_t inPreDummyPlanes;
    int16_t inPostDummyPlanes;
    int16_t outPreDummyPlanes;
    int16_t outPostDummyPlanes;
    int32_t inColumnBytes;
    int32_t inPlaneBytes;
    int32_t outColumnBytes;
    int32_t outPlaneBytes;
    void* imageServicesProcs;
    void* propertyProcs;
    int16_t inTileHeight;
    int16_t inTileWidth;
    Point inTileOrigin;
    int16_t absTileHeight;
    int16_t absTileWidth;
    Point absTileOrigin;
    int16_t outTileHeight;
    int16_t outTileWidth;
    Point outTileOrigin;
    int16_t maskTileHeight;
    int16_t maskTileWidth;
    Point maskTileOrigin;
    PIDescriptorParameters* descriptorParameters; /* null: no scripting */
    void* errorString;
    void* channelPortProcs;
    void* documentInfo;
    SPBasicSuite* sSPBasic; /* null: no suites */
    void* plugInRef;
    int32_t depth; /* bits per sample: 8 or 16 (16-bit samples run 0 ... 32768) */
    Handle iCCprofileData;
    int32_t iCCprofileSize;
    int32_t canUseICCProfiles;
    int32_t hasImageScrap;
    BigDocumentStruct* bigDocumentData; /* null: 16-bit coordinates only */
    void* input3DScene;
    void* output3DScene;
    Boolean createNewLayer;
    Handle iCCWorkingProfileData;
    int32_t iCCWorkingProfileSize;
    int64_t bufferSpace64;
    int64_t maxSpace64;
    char reserved[46];
} FilterRecord;

#pragma pack(pop)

/* The plug-in's one export. selector: filterSelector...; record: AboutRecord* for the about
 * selector, else FilterRecord*; data: a pointer-sized slot for the plug-in's globals (unused by
 * ours); result: the host sets noErr before the call, the plug-in writes its result (not for
 * about). */
typedef void (*PluginMainProc)(int16_t selector, void* record, intptr_t* data, int16_t* result);
#define kPluginMainSymbol "PluginMain"

/* ---- layout checks ----------------------------------------------------------------------------- */
#ifdef __cplusplus
#define PI_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define PI_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif
/* win64: with 8-byte pointers (Win64, x86-64 Linux); win32: with 4-byte pointers. */
#define PI_LAYOUT(win64, win32) (sizeof(void*) == 8 ? (win64) : (win32))
#define PI_CHECK_SIZE(type, win64, win32) PI_STATIC_ASSERT(sizeof(type) == PI_LAYOUT(win64, win32), "size of " #type)
#define PI_CHECK_OFFSET(type, field, win64, win32)                                                                     \
    PI_STATIC_ASSERT(offsetof(type, field) == PI_LAYOUT(win64, win32), "offset of " #type "." #field)

PI_STATIC_ASSERT(sizeof(void*) == 8 || sizeof(void*) == 4, "4- or 8-byte pointers");
PI_CHECK_SIZE(Boolean, 1, 1);
PI_CHECK_SIZE(Point, 4, 4);
PI_CHECK_SIZE(Rect, 8, 8);
PI_CHECK_SIZE(VPoint, 8, 8);
PI_CHECK_SIZE(VRect, 16, 16);
PI_CHECK_SIZE(PSRGBColor, 6, 6);
PI_CHECK_SIZE(PlugInMonitor, 40, 40);

PI_CHECK_SIZE(FilterRecord, 608, 488);
PI_CHECK_OFFSET(FilterRecord, serialNumber, 0, 0);
PI_CHECK_OFFSET(FilterRecord, abortProc, 4, 4);
PI_CHECK_OFFSET(FilterRecord, progressProc, 12, 8);
PI_CHECK_OFFSET(FilterRecord, parameters, 20, 12);
PI_CHECK_OFFSET(FilterRecord, imageSize, 28, 16);
PI_CHECK_OFFSET(FilterRecord, planes, 32, 20);
PI_CHECK_OFFSET(FilterRecord, filterRect, 34, 22);
PI_CHECK_OFFSET(FilterRecord, background, 42, 30);
PI_CHECK_OFFSET(FilterRecord, foreground, 48, 36);
PI_CHECK_OFFSET(FilterRecord, maxSpace, 56, 44);
PI_CHECK_OFFSET(FilterRecord, bufferSpace, 60, 48);
PI_CHECK_OFFSET(FilterRecord, inRect, 64, 52);
PI_CHECK_OFFSET(FilterRecord, inLoPlane, 72, 60);
PI_CHECK_OFFSET(FilterRecord, inHiPlane, 74, 62);
PI_CHECK_OFFSET(FilterRecord, outRect, 76, 64);
PI_CHECK_OFFSET(FilterRecord, outLoPlane, 84, 72);
PI_CHECK_OFFSET(FilterRecord, outHiPlane, 86, 74);
PI_CHECK_OFFSET(FilterRecord, inData, 88, 76);
PI_CHECK_OFFSET(FilterRecord, inRowBytes, 96, 80);
PI_CHECK_OFFSET(FilterRecord, outData, 100, 84);
PI_CHECK_OFFSET(FilterRecord, outRowBytes, 108, 88);
PI_CHECK_OFFSET(FilterRecord, isFloating, 112, 92);
PI_CHECK_OFFSET(FilterRecord, haveMask, 113, 93);
PI_CHECK_OFFSET(FilterRecord, autoMask, 114, 94);
PI_CHECK_OFFSET(FilterRecord, maskRect, 116, 96);
PI_CHECK_OFFSET(FilterRecord, maskData, 124, 104);
PI_CHECK_OFFSET(FilterRecord, maskRowBytes, 132, 108);
PI_CHECK_OFFSET(FilterRecord, backColor, 136, 112);
PI_CHECK_OFFSET(FilterRecord, foreColor, 140, 116);
PI_CHECK_OFFSET(FilterRecord, hostSig, 144, 120);
PI_CHECK_OFFSET(FilterRecord, hostProc, 148, 124);
PI_CHECK_OFFSET(FilterRecord, imageMode, 156, 128);
PI_CHECK_OFFSET(FilterRecord, imageHRes, 160, 132);
PI_CHECK_OFFSET(FilterRecord, imageVRes, 164, 136);
PI_CHECK_OFFSET(FilterRecord, floatCoord, 168, 140);
PI_CHECK_OFFSET(FilterRecord, wholeSize, 172, 144);
PI_CHECK_OFFSET(FilterRecord, monitor, 176, 148);
PI_CHECK_OFFSET(FilterRecord, platformData, 216, 188);
PI_CHECK_OFFSET(FilterRecord, bufferProcs, 224, 192);
PI_CHECK_OFFSET(FilterRecord, resourceProcs, 232, 196);
PI_CHECK_OFFSET(FilterRecord, processEvent, 240, 200);
PI_CHECK_OFFSET(FilterRecord, displayPixels, 248, 204);
PI_CHECK_OFFSET(FilterRecord, handleProcs, 256, 208);
PI_CHECK_OFFSET(FilterRecord, supportsDummyChannels, 264, 212);
PI_CHECK_OFFSET(FilterRecord, supportsAlternateLayouts, 265, 213);
PI_CHECK_OFFSET(FilterRecord, wantLayout, 266, 214);
PI_CHECK_OFFSET(FilterRecord, filterCase, 268, 216);
PI_CHECK_OFFSET(FilterRecord, dummyPlaneValue, 270, 218);
PI_CHECK_OFFSET(FilterRecord, premiereHook, 272, 220);
PI_CHECK_OFFSET(FilterRecord, advanceState, 280, 224);
PI_CHECK_OFFSET(FilterRecord, supportsAbsolute, 288, 228);
PI_CHECK_OFFSET(FilterRecord, wantsAbsolute, 289, 229);
PI_CHECK_OFFSET(FilterRecord, getPropertyObsolete, 292, 232);
PI_CHECK_OFFSET(FilterRecord, cannotUndo, 300, 236);
PI_CHECK_OFFSET(FilterRecord, supportsPadding, 301, 237);
PI_CHECK_OFFSET(FilterRecord, inputPadding, 302, 238);
PI_CHECK_OFFSET(FilterRecord, outputPadding, 304, 240);
PI_CHECK_OFFSET(FilterRecord, maskPadding, 306, 242);
PI_CHECK_OFFSET(FilterRecord, samplingSupport, 308, 244);
PI_CHECK_OFFSET(FilterRecord, reservedByte, 309, 245);
PI_CHECK_OFFSET(FilterRecord, inputRate, 312, 248);
PI_CHECK_OFFSET(FilterRecord, maskRate, 316, 252);
PI_CHECK_OFFSET(FilterRecord, colorServices, 320, 256);
PI_CHECK_OFFSET(FilterRecord, inLayerPlanes, 328, 260);
PI_CHECK_OFFSET(FilterRecord, inTransparencyMask, 330, 262);
PI_CHECK_OFFSET(FilterRecord, inLayerMasks, 332, 264);
PI_CHECK_OFFSET(FilterRecord, inInvertedLayerMasks, 334, 266);
PI_CHECK_OFFSET(FilterRecord, inNonLayerPlanes, 336, 268);
PI_CHECK_OFFSET(FilterRecord, outLayerPlanes, 338, 270);
PI_CHECK_OFFSET(FilterRecord, outTransparencyMask, 340, 272);
PI_CHECK_OFFSET(FilterRecord, outLayerMasks, 342, 274);
PI_CHECK_OFFSET(FilterRecord, outInvertedLayerMasks, 344, 276);
PI_CHECK_OFFSET(FilterRecord, outNonLayerPlanes, 346, 278);
PI_CHECK_OFFSET(FilterRecord, absLayerPlanes, 348, 280);
PI_CHECK_OFFSET(FilterRecord, absTransparencyMask, 350, 282);
PI_CHECK_OFFSET(FilterRecord, absLayerMasks, 352, 284);
PI_CHECK_OFFSET(FilterRecord, absInvertedLayerMasks, 354, 286);
PI_CHECK_OFFSET(FilterRecord, absNonLayerPlanes, 356, 288);
PI_CHECK_OFFSET(FilterRecord, inPreDummyPlanes, 358, 290);
PI_CHECK_OFFSET(FilterRecord, inPostDummyPlanes, 360, 292);
PI_CHECK_OFFSET(FilterRecord, outPreDummyPlanes, 362, 294);
PI_CHECK_OFFSET(FilterRecord, outPostDummyPlanes, 364, 296);
PI_CHECK_OFFSET(FilterRecord, inColumnBytes, 368, 300);
PI_CHECK_OFFSET(FilterRecord, inPlaneBytes, 372, 304);
PI_CHECK_OFFSET(FilterRecord, outColumnBytes, 376, 308);
PI_CHECK_OFFSET(FilterRecord, outPlaneBytes, 380, 312);
PI_CHECK_OFFSET(FilterRecord, imageServicesProcs, 384, 316);
PI_CHECK_OFFSET(FilterRecord, propertyProcs, 392, 320);
PI_CHECK_OFFSET(FilterRecord, inTileHeight, 400, 324);
PI_CHECK_OFFSET(FilterRecord, inTileWidth, 402, 326);
PI_CHECK_OFFSET(FilterRecord, inTileOrigin, 404, 328);
PI_CHECK_OFFSET(FilterRecord, absTileHeight, 408, 332);
PI_CHECK_OFFSET(FilterRecord, absTileWidth, 410, 334);
PI_CHECK_OFFSET(FilterRecord, absTileOrigin, 412, 336);
PI_CHECK_OFFSET(FilterRecord, outTileHeight, 416, 340);
PI_CHECK_OFFSET(FilterRecord, outTileWidth, 418, 342);
PI_CHECK_OFFSET(FilterRecord, outTileOrigin, 420, 344);
PI_CHECK_OFFSET(FilterRecord, maskTileHeight, 424, 348);
PI_CHECK_OFFSET(FilterRecord, maskTileWidth, 426, 350);
PI_CHECK_OFFSET(FilterRecord, maskTileOrigin, 428, 352);
PI_CHECK_OFFSET(FilterRecord, descriptorParameters, 432, 356);
PI_CHECK_OFFSET(FilterRecord, errorString, 440, 360);
PI_CHECK_OFFSET(FilterRecord, channelPortProcs, 448, 364);
PI_CHECK_OFFSET(FilterRecord, documentInfo, 456, 368);
PI_CHECK_OFFSET(FilterRecord, sSPBasic, 464, 372);
PI_CHECK_OFFSET(FilterRecord, plugInRef, 472, 376);
PI_CHECK_OFFSET(FilterRecord, depth, 480, 380);
PI_CHECK_OFFSET(FilterRecord, iCCprofileData, 484, 384);
PI_CHECK_OFFSET(FilterRecord, iCCprofileSize, 492, 388);
PI_CHECK_OFFSET(FilterRecord, canUseICCProfiles, 496, 392);
PI_CHECK_OFFSET(FilterRecord, hasImageScrap, 500, 396);
PI_CHECK_OFFSET(FilterRecord, bigDocumentData, 504, 400);
PI_CHECK_OFFSET(FilterRecord, input3DScene, 512, 404);
PI_CHECK_OFFSET(FilterRecord, output3DScene, 520, 408);
PI_CHECK_OFFSET(FilterRecord, createNewLayer, 528, 412);
PI_CHECK_OFFSET(FilterRecord, iCCWorkingProfileData, 532, 416);
PI_CHECK_OFFSET(FilterRecord, iCCWorkingProfileSize, 540, 420);
PI_CHECK_OFFSET(FilterRecord, bufferSpace64, 544, 424);
PI_CHECK_OFFSET(FilterRecord, maxSpace64, 552, 432);
PI_CHECK_OFFSET(FilterRecord, reserved, 560, 440);

PI_CHECK_SIZE(BigDocumentStruct, 92, 92);
PI_CHECK_OFFSET(BigDocumentStruct, PluginUsing32BitCoordinates, 0, 0);
PI_CHECK_OFFSET(BigDocumentStruct, imageSize32, 4, 4);
PI_CHECK_OFFSET(BigDocumentStruct, filterRect32, 12, 12);
PI_CHECK_OFFSET(BigDocumentStruct, inRect32, 28, 28);
PI_CHECK_OFFSET(BigDocumentStruct, outRect32, 44, 44);
PI_CHECK_OFFSET(BigDocumentStruct, maskRect32, 60, 60);
PI_CHECK_OFFSET(BigDocumentStruct, floatCoord32, 76, 76);
PI_CHECK_OFFSET(BigDocumentStruct, wholeSize32, 84, 84);

PI_CHECK_SIZE(PlatformData, 8, 4);
PI_CHECK_OFFSET(PlatformData, hwnd, 0, 0);

PI_CHECK_SIZE(AboutRecord, 272, 256);
PI_CHECK_OFFSET(AboutRecord, platformData, 0, 0);
PI_CHECK_OFFSET(AboutRecord, sSPBasic, 8, 4);
PI_CHECK_OFFSET(AboutRecord, plugInRef, 16, 8);
PI_CHECK_OFFSET(AboutRecord, reserved, 24, 12);

PI_CHECK_SIZE(PIDescriptorParameters, 32, 20);
PI_CHECK_OFFSET(PIDescriptorParameters, descriptorParametersVersion, 0, 0);
PI_CHECK_OFFSET(PIDescriptorParameters, playInfo, 2, 2);
PI_CHECK_OFFSET(PIDescriptorParameters, recordInfo, 4, 4);
PI_CHECK_OFFSET(PIDescriptorParameters, descriptor, 8, 8);
PI_CHECK_OFFSET(PIDescriptorParameters, writeDescriptorProcs, 16, 12);
PI_CHECK_OFFSET(PIDescriptorParameters, readDescriptorProcs, 24, 16);

PI_CHECK_SIZE(ReadDescriptorProcs, 152, 76);
PI_CHECK_OFFSET(ReadDescriptorProcs, readDescriptorProcsVersion, 0, 0);
PI_CHECK_OFFSET(ReadDescriptorProcs, numReadDescriptorProcs, 2, 2);
PI_CHECK_OFFSET(ReadDescriptorProcs, openReadDescriptorProc, 8, 4);
PI_CHECK_OFFSET(ReadDescriptorProcs, closeReadDescriptorProc, 16, 8);
PI_CHECK_OFFSET(ReadDescriptorProcs, getKeyProc, 24, 12);
PI_CHECK_OFFSET(ReadDescriptorProcs, getIntegerProc, 32, 16);
PI_CHECK_OFFSET(ReadDescriptorProcs, getFloatProc, 40, 20);
PI_CHECK_OFFSET(ReadDescriptorProcs, getUnitFloatProc, 48, 24);
PI_CHECK_OFFSET(ReadDescriptorProcs, getBooleanProc, 56, 28);
PI_CHECK_OFFSET(ReadDescriptorProcs, getTextProc, 64, 32);
PI_CHECK_OFFSET(ReadDescriptorProcs, getAliasProc, 72, 36);
PI_CHECK_OFFSET(ReadDescriptorProcs, getEnumeratedProc, 80, 40);
PI_CHECK_OFFSET(ReadDescriptorProcs, getClassProc, 88, 44);
PI_CHECK_OFFSET(ReadDescriptorProcs, getSimpleReferenceProc, 96, 48);
PI_CHECK_OFFSET(ReadDescriptorProcs, getObjectProc, 104, 52);
PI_CHECK_OFFSET(ReadDescriptorProcs, getCountProc, 112, 56);
PI_CHECK_OFFSET(ReadDescriptorProcs, getStringProc, 120, 60);
PI_CHECK_OFFSET(ReadDescriptorProcs, getPinnedIntegerProc, 128, 64);
PI_CHECK_OFFSET(ReadDescriptorProcs, getPinnedFloatProc, 136, 68);
PI_CHECK_OFFSET(ReadDescriptorProcs, getPinnedUnitFloatProc, 144, 72);

PI_CHECK_SIZE(WriteDescriptorProcs, 136, 68);
PI_CHECK_OFFSET(WriteDescriptorProcs, writeDescriptorProcsVersion, 0, 0);
PI_CHECK_OFFSET(WriteDescriptorProcs, numWriteDescriptorProcs, 2, 2);
PI_CHECK_OFFSET(WriteDescriptorProcs, openWriteDescriptorProc, 8, 4);
PI_CHECK_OFFSET(WriteDescriptorProcs, closeWriteDescriptorProc, 16, 8);
PI_CHECK_OFFSET(WriteDescriptorProcs, putIntegerProc, 24, 12);
PI_CHECK_OFFSET(WriteDescriptorProcs, putFloatProc, 32, 16);
PI_CHECK_OFFSET(WriteDescriptorProcs, putUnitFloatProc, 40, 20);
PI_CHECK_OFFSET(WriteDescriptorProcs, putBooleanProc, 48, 24);
PI_CHECK_OFFSET(WriteDescriptorProcs, putTextProc, 56, 28);
PI_CHECK_OFFSET(WriteDescriptorProcs, putAliasProc, 64, 32);
PI_CHECK_OFFSET(WriteDescriptorProcs, putEnumeratedProc, 72, 36);
PI_CHECK_OFFSET(WriteDescriptorProcs, putClassProc, 80, 40);
PI_CHECK_OFFSET(WriteDescriptorProcs, putSimpleReferenceProc, 88, 44);
PI_CHECK_OFFSET(WriteDescriptorProcs, putObjectProc, 96, 48);
PI_CHECK_OFFSET(WriteDescriptorProcs, putCountProc, 104, 52);
PI_CHECK_OFFSET(WriteDescriptorProcs, putStringProc, 112, 56);
PI_CHECK_OFFSET(WriteDescriptorProcs, putScopedClassProc, 120, 60);
PI_CHECK_OFFSET(WriteDescriptorProcs, putScopedObjectProc, 128, 64);

PI_CHECK_SIZE(HandleProcs, 72, 36);
PI_CHECK_OFFSET(HandleProcs, handleProcsVersion, 0, 0);
PI_CHECK_OFFSET(HandleProcs, numHandleProcs, 2, 2);
PI_CHECK_OFFSET(HandleProcs, newProc, 8, 4);
PI_CHECK_OFFSET(HandleProcs, disposeProc, 16, 8);
PI_CHECK_OFFSET(HandleProcs, getSizeProc, 24, 12);
PI_CHECK_OFFSET(HandleProcs, setSizeProc, 32, 16);
PI_CHECK_OFFSET(HandleProcs, lockProc, 40, 20);
PI_CHECK_OFFSET(HandleProcs, unlockProc, 48, 24);
PI_CHECK_OFFSET(HandleProcs, recoverSpaceProc, 56, 28);
PI_CHECK_OFFSET(HandleProcs, disposeRegularHandleProc, 64, 32);

PI_CHECK_SIZE(SPBasicSuite, 56, 28);
PI_CHECK_OFFSET(SPBasicSuite, AcquireSuite, 0, 0);
PI_CHECK_OFFSET(SPBasicSuite, ReleaseSuite, 8, 4);
PI_CHECK_OFFSET(SPBasicSuite, IsEqual, 16, 8);
PI_CHECK_OFFSET(SPBasicSuite, AllocateBlock, 24, 12);
PI_CHECK_OFFSET(SPBasicSuite, FreeBlock, 32, 16);
PI_CHECK_OFFSET(SPBasicSuite, ReallocateBlock, 40, 20);
PI_CHECK_OFFSET(SPBasicSuite, Undefined, 48, 24);

PI_CHECK_SIZE(PSDescriptorRegistryProcs, 24, 12);
PI_CHECK_OFFSET(PSDescriptorRegistryProcs, Register, 0, 0);
PI_CHECK_OFFSET(PSDescriptorRegistryProcs, Erase, 8, 4);
PI_CHECK_OFFSET(PSDescriptorRegistryProcs, Get, 16, 8);

PI_CHECK_SIZE(PSActionDescriptorProcs, 256, 128);
PI_CHECK_OFFSET(PSActionDescriptorProcs, Make, 0, 0);
PI_CHECK_OFFSET(PSActionDescriptorProcs, Free, 8, 4);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetType, 16, 8);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetKey, 24, 12);
PI_CHECK_OFFSET(PSActionDescriptorProcs, HasKey, 32, 16);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetCount, 40, 20);
PI_CHECK_OFFSET(PSActionDescriptorProcs, IsEqual, 48, 24);
PI_CHECK_OFFSET(PSActionDescriptorProcs, Erase, 56, 28);
PI_CHECK_OFFSET(PSActionDescriptorProcs, Clear, 64, 32);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutInteger, 72, 36);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutFloat, 80, 40);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutUnitFloat, 88, 44);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutString, 96, 48);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutBoolean, 104, 52);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutList, 112, 56);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutObject, 120, 60);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutGlobalObject, 128, 64);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutEnumerated, 136, 68);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutReference, 144, 72);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutClass, 152, 76);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutGlobalClass, 160, 80);
PI_CHECK_OFFSET(PSActionDescriptorProcs, PutAlias, 168, 84);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetInteger, 176, 88);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetFloat, 184, 92);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetUnitFloat, 192, 96);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetStringLength, 200, 100);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetString, 208, 104);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetBoolean, 216, 108);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetList, 224, 112);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetObject, 232, 116);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetGlobalObject, 240, 120);
PI_CHECK_OFFSET(PSActionDescriptorProcs, GetEnumerated, 248, 124);

PI_CHECK_SIZE(FilterCaseInfo, 4, 4);
PI_CHECK_OFFSET(FilterCaseInfo, inputHandling, 0, 0);
PI_CHECK_OFFSET(FilterCaseInfo, outputHandling, 1, 1);
PI_CHECK_OFFSET(FilterCaseInfo, flags1, 2, 2);
PI_CHECK_OFFSET(FilterCaseInfo, flags2, 3, 3);

#undef PI_CHECK_OFFSET
#undef PI_CHECK_SIZE
#undef PI_LAYOUT
#undef PI_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif

/* clang-format off */
/* What the host's own interface definitions fix and ours can only assume. Every identifier, base and signature here
   was chosen for this build; check each against the host's definitions before the DLL meets the real host.

   Interface identifiers that the host assigns and we never answer QueryInterface for: */
#define PROVISIONAL_IID_IOPENCORE 7B4C2E10-5A61-4F0B-9D3A-1E2F3C4D5E01
#define PROVISIONAL_IID_IOPENBUFFER 7B4C2E10-5A61-4F0B-9D3A-1E2F3C4D5E02
#define PROVISIONAL_IID_IOPENBUFFERWRITER 7B4C2E10-5A61-4F0B-9D3A-1E2F3C4D5E03
#define PROVISIONAL_IID_IOPENBUFFERREADER 7B4C2E10-5A61-4F0B-9D3A-1E2F3C4D5E04

/* Values of the host's address types. */
#define PROVISIONAL_ADDRESS_IPV4 0
#define PROVISIONAL_ADDRESS_IPV6 1

/* Dispatch identifiers of the camera controller's methods, by their position. */
#define PROVISIONAL_DISPID_CAMERA(N) (N)
/* The audio input's third member, which the host reaches through the vtable only. */
#define PROVISIONAL_DISPID_AUDIO_CREATESTREAM 3
/* The video configuration getters that no name table lists, by their position. */
#define PROVISIONAL_DISPID_CONFIG(N) (N)

/* Dispatch identifiers of the collections (Item is the default member, _NewEnum the standard enumerator). */
#define PROVISIONAL_DISPID_ITEM 0
#define PROVISIONAL_DISPID_NEWENUM (-4)
#define PROVISIONAL_DISPID_COUNT 1

/* Dispatch identifiers of the second device description and of the host's logger. */
#define PROVISIONAL_DISPID_DEVICEID 1
#define PROVISIONAL_DISPID_FLAGA 2
#define PROVISIONAL_DISPID_FLAGB 3
#define PROVISIONAL_DISPID_URLS 4
#define PROVISIONAL_DISPID_LOGGER_RESERVED1 1
#define PROVISIONAL_DISPID_LOGGER_LOG 2

/* Guessed bases and signatures, by interface:
   - IOpenCore derives from IUnknown; the names of its methods, and GetClock's types (count: hyper, counts per ms:
     unsigned long, unused: hyper). Its third method takes the data stream's IUnknown and gives back the host's object
     for it; its fourth makes an empty buffer as an IUnknown, which the proxy takes as an IOpenBuffer without a query.
   - IOpenBuffer, IOpenBufferWriter and IOpenBufferReader derive from IUnknown; sizes, offsets and counts are long.
   - IOpenLogger is dual: Reserved1, then Log(long, BSTR function, long, long level, BSTR message); its provider
     gives it with GetLogger(IOpenLogger**).
   - ConnectResultEnum's and AddressTypeEnum's names; AddressTypeEnum's values.
   - IOpenDeviceConnect::Connect's second argument is a long.
   - IOpenDeviceDetect's third method is Reserved3, without parameters; so are the unnamed slots of
     IOpenDeviceDetectEvents, IOpenDataStream3 and IOpenLiveStream2.
   - IOpenLiveStreamEvents2's method takes (IUnknown* live stream, IOpenStreamItems* items).
   - ICameraController: the names of all sixteen methods, and their dispatch ids.
   - IVideoInput2's three methods take long out-parameters, the last one a long first.
   - The events of IDeviceProxyEvents, IRawEvents and IDataStreamEvents are named OnConnectionState, OnRawEvent,
     OnDisconnected, OnVolume; IVideoInputEvents and IRelayEvents have no members here.
   - The video configuration getters of several numbers fill one struct each (VideoBounds, VideoResolution,
     VideoRateControl, VideoCodingConfig).
   - IVideoDataStreamConfig's Profile is put as an IDispatch.
   - IOpenCollection: GetItem(short, IDispatch**) and GetCount(short*), after AddItem.
   - IOpenStreamItems: its four dispatch-shaped slots take void* for the DISPPARAMS, EXCEPINFO and ITypeInfo pointers.
   - IStreamItem to IStreamItem4: every name; the media identifier is a GUID, times are DATE or (hyper, unsigned long,
     unsigned long).
   - IDeviceInfo2: the names of its four methods; the device id is a GUID; the URL list is a SAFEARRAY of BSTR.
   - ICertificate and the six part interfaces (IVideoOutput to IAlarmInput) are duals whose members other
     definitions add. */

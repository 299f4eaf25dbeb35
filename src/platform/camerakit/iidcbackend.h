#pragma once
// IIDC cameras on IEEE 1394 through libdc1394: the kit's factory, device, stream grabber and
// features mapped to IIDC.
//
//   PixelFormat "Mono16"          Format7 mode 0 with 16-bit monochrome colour coding
//   OffsetX, OffsetY, Width, Height  the Format7 image position and size (maxima: the mode's)
//   PayloadSize                   the bytes of a frame's pixels (the Format7 total bytes
//                                 add the padding to whole packets, which no frame carries)
//   ExposureMode "Timed"          what an IIDC camera always does
//   ExposureTimeRaw, GainRaw, BlackLevelRaw  the shutter, gain and brightness registers; the
//                                 first write after the open switches the feature on, to
//                                 manual mode and out of absolute control, so that a camera
//                                 another program left in auto mode takes the value
//   TriggerMode On/Off            external trigger on or off
//   TriggerSource "Line1"         trigger source 0, the camera's first trigger input
//   TriggerActivation             RisingEdge: active high, FallingEdge: active low
//   AcquisitionMode               SingleFrame: AcquisitionStart is a one-shot;
//                                 Continuous: AcquisitionStart and AcquisitionStop switch
//                                 transmission on and off
//   PacketSize                    the Format7 packet size (minimum: the packet unit)
//   TemperatureAbs                the temperature feature
//
// A camera is listed under "IIDC-<GUID in hex>-<unit>", with the camera's model string as its
// model and the low 32 bits of its GUID as its serial number. Pixels deeper than 12 bits are
// shifted down to 12. The backend reaches libdc1394 only through a Dc1394Calls table: the
// program uses the library's own functions, tests a stand-in. Errors carry libdc1394's own text
// beside its number.
#include "platform/camerakit/camerakit.h"

#include <dc1394/dc1394.h>

#include <memory>

namespace camerakit {

struct Dc1394Calls {
    dc1394_t* (*create)();
    void (*destroy)(dc1394_t*);
    dc1394error_t (*enumerate)(dc1394_t*, dc1394camera_list_t**);
    void (*freeList)(dc1394camera_list_t*);
    dc1394camera_t* (*newUnit)(dc1394_t*, uint64_t guid, int unit);
    void (*freeCamera)(dc1394camera_t*);
    dc1394error_t (*setVideoMode)(dc1394camera_t*, dc1394video_mode_t);
    dc1394error_t (*setColorCoding)(dc1394camera_t*, dc1394video_mode_t, dc1394color_coding_t);
    dc1394error_t (*getMaxImageSize)(dc1394camera_t*, dc1394video_mode_t, uint32_t*, uint32_t*);
    dc1394error_t (*getImageSize)(dc1394camera_t*, dc1394video_mode_t, uint32_t*, uint32_t*);
    dc1394error_t (*setImageSize)(dc1394camera_t*, dc1394video_mode_t, uint32_t, uint32_t);
    dc1394error_t (*getImagePosition)(dc1394camera_t*, dc1394video_mode_t, uint32_t*, uint32_t*);
    dc1394error_t (*setImagePosition)(dc1394camera_t*, dc1394video_mode_t, uint32_t, uint32_t);
    dc1394error_t (*getColorCoding)(dc1394camera_t*, dc1394video_mode_t, dc1394color_coding_t*);
    dc1394error_t (*getDataDepth)(dc1394camera_t*, dc1394video_mode_t, uint32_t*);
    dc1394error_t (*getPacketParameters)(dc1394camera_t*, dc1394video_mode_t, uint32_t* unit, uint32_t* max);
    dc1394error_t (*getPacketSize)(dc1394camera_t*, dc1394video_mode_t, uint32_t*);
    dc1394error_t (*setPacketSize)(dc1394camera_t*, dc1394video_mode_t, uint32_t);
    dc1394error_t (*getFeatureValue)(dc1394camera_t*, dc1394feature_t, uint32_t*);
    dc1394error_t (*setFeatureValue)(dc1394camera_t*, dc1394feature_t, uint32_t);
    dc1394error_t (*getFeatureBoundaries)(dc1394camera_t*, dc1394feature_t, uint32_t*, uint32_t*);
    dc1394error_t (*setFeaturePower)(dc1394camera_t*, dc1394feature_t, dc1394switch_t);
    dc1394error_t (*setFeatureMode)(dc1394camera_t*, dc1394feature_t, dc1394feature_mode_t);
    dc1394error_t (*setFeatureAbsoluteControl)(dc1394camera_t*, dc1394feature_t, dc1394switch_t);
    dc1394error_t (*getTemperature)(dc1394camera_t*, uint32_t* target, uint32_t* temperature);
    dc1394error_t (*setTriggerPower)(dc1394camera_t*, dc1394switch_t);
    dc1394error_t (*setTriggerSource)(dc1394camera_t*, dc1394trigger_source_t);
    dc1394error_t (*setTriggerPolarity)(dc1394camera_t*, dc1394trigger_polarity_t);
    dc1394error_t (*setOneShot)(dc1394camera_t*, dc1394switch_t);
    dc1394error_t (*setTransmission)(dc1394camera_t*, dc1394switch_t);
    dc1394error_t (*captureSetup)(dc1394camera_t*, uint32_t buffers, uint32_t flags);
    dc1394error_t (*captureStop)(dc1394camera_t*);
    int (*captureFileno)(dc1394camera_t*);
    dc1394error_t (*captureDequeue)(dc1394camera_t*, dc1394capture_policy_t, dc1394video_frame_t**);
    dc1394error_t (*captureEnqueue)(dc1394camera_t*, dc1394video_frame_t*);
};

// libdc1394's own functions.
const Dc1394Calls& LibraryDc1394Calls();

// The IIDC transport layer on `calls` (which must outlive it).
std::unique_ptr<ITransportLayer> MakeIidcTransportLayer(const Dc1394Calls& calls);

} // namespace camerakit

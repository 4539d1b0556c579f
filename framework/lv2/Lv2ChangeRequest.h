#pragma once

// The control-input-port change-request feature (KXStudio's LV2 extension, offered by
// Carla and other hosts; not part of the LV2 headers Debian ships): lets a plug-in ask
// the host to set one of its control input ports, the way a host's own control would.

#include <cstdint>

#define TQ_LV2_CONTROL_INPUT_PORT_CHANGE_REQUEST_URI "http://kx.studio/ns/lv2ext/control-input-port-change-request"

extern "C"
{
typedef enum
{
    LV2_CONTROL_INPUT_PORT_CHANGE_SUCCESS = 0,
    LV2_CONTROL_INPUT_PORT_CHANGE_ERR_UNKNOWN = 1,
    LV2_CONTROL_INPUT_PORT_CHANGE_ERR_INVALID_INDEX = 2
} LV2_ControlInputPort_Change_Status;

typedef void* LV2_ControlInputPort_Change_Request_Handle;

typedef struct LV2_ControlInputPort_Change_Request
{
    LV2_ControlInputPort_Change_Request_Handle handle;
    LV2_ControlInputPort_Change_Status (*request_change) (LV2_ControlInputPort_Change_Request_Handle handle, uint32_t index, float value);
} LV2_ControlInputPort_Change_Request;
}

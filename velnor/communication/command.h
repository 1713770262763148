#pragma once

#include <cstdint>

namespace velnor {

// The device's one-byte commands, sent on the MAIN51 network.
enum class Command : uint8_t {
	EnableNetworkCommunication = 0x07,
	ShortForm08 = 0x08,
	NetworkCommunicationKeepAlive = 0x09,
	ReadMemory = 0x40,
	WriteMemory = 0x41,
	StopScript = 0x42,
	StartScript = 0x43,
	GetRTC = 0x49,
	SetRTC = 0x50,
	RequestSerialNumber = 0xA1,
	GetMainVersion = 0xA3,
	SetSettings = 0xA4,
	SaveSettings = 0xA6,
	// Travels as a raw message on NetID ARVEX, not on MAIN51.
	UpdateLEDState = 0xA7,
	SetDefaultSettings = 0xA8,
	GetSecondaryVersion = 0xA9,
	GetHardwareInfo = 0xB7,
	GetLogicalDiskInfo = 0xBB,
	RequestStatusUpdate = 0xBC,
	ReadSettings = 0xC7,
	AerloCommand = 0xDD,
	ScriptStatus = 0xE0,
	SetDigitalIO = 0xE7,
	EraseScriptMemory = 0xEA,
	EthernetPhyRegisterControl = 0xEF,
	// Carrier of every ExtendedCommand: [u16 id][u16 body length][body].
	ExtendedCommand = 0xF0,
	ExtendedData = 0xF2,
	FlexRayControl = 0xF3,
	ScrivoPreLoad = 0xF4,
	SetLogDataEnabled = 0xF6,
};

// The device's 16-bit extended commands, carried inside Command::ExtendedCommand.
// The device answers on NetID EXTENDED_COMMAND with the same id first.
enum class ExtendedCommand : uint16_t {
	// Reply only: names the command answered and a return code.
	GenericReturn = 0x00,
	GetDiskDetails = 0x10,
	DiskFormatStart = 0x11,
	DiskFormatCancel = 0x12,
	DiskFormatProgress = 0x13,
	ForceDiskConfigUpdate = 0x14,
	ExtractDiskData = 0x15,
	GetSupportedFeatures = 0x18,
	GetGPTPStatus = 0x19,
	GetComponentVersions = 0x1A,
	// Reply only.
	Reply1B = 0x1B,
	SetRootDirectoryEntryFlags = 0x27,
	SPITransmit = 0x28,
	GenericBinaryStatus = 0x30,
	LiveData = 0x35,
	RequestTC10Wake = 0x3D,
	RequestTC10Sleep = 0x3E,
	GetTC10Status = 0x3F,
	ProtobufAPI = 0x41,
	TransmitMessage = 0x42,
};

} // namespace velnor

// Reads a settings image taken from the input into one of the per-model
// settings classes, through refresh as the device's reply delivers it, then
// asks every getter of the class about every network its layout names and a
// few it does not. No getter may read outside the structure it was given:
// each block a getter hands out is read whole, where ASan sees it.
//
// Input: [class: index into the classes below, modulo their number]
//        [a NetID byte that the layout need not name]
//        [the image: u16 version, 4 bytes, the structure]
#include "fuzz/fuzzcheck.h"
#include "fuzz/unuseddriver.h"
#include "velnor/communication/decoder.h"
#include "velnor/communication/encoder.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/communication/packetizer.h"
#include "velnor/device/tree/arvexhaldensettings.h"
#include "velnor/device/tree/arvexkiro2settings.h"
#include "velnor/device/tree/arvexkiro3flexraysettings.h"
#include "velnor/device/tree/arvexkiro3settings.h"
#include "velnor/device/tree/arvexkiro3t1slinsettings.h"
#include "velnor/device/tree/arvexkirosettings.h"
#include "velnor/device/tree/arvexvask2settings.h"
#include "velnor/device/tree/brisko3settings.h"
#include "velnor/device/tree/brisko41settings.h"
#include "velnor/device/tree/brisko42elsettings.h"
#include "velnor/device/tree/brisko42settings.h"
#include "velnor/device/tree/brisko44settings.h"
#include "velnor/device/tree/brisko4industrialsettings.h"
#include "velnor/device/tree/etherpellsettings.h"
#include "velnor/device/tree/lumexsettings.h"
#include "velnor/device/tree/zelka2bsettings.h"
#include "velnor/device/tree/zelkdorvosettings.h"
#include "velnor/device/tree/zelkkallosettings.h"
#include "velnor/device/tree/zelklirr3settings.h"
#include "velnor/device/tree/zelklirrsettings.h"
#include "velnor/device/tree/zelkmirra2settings.h"
#include "velnor/device/tree/zelkmirrasettings.h"
#include "velnor/device/tree/zelkquarnsettings.h"
#include "velnor/device/tree/zelkressa2settings.h"
#include "velnor/device/tree/zelkselk2settings.h"
#include "velnor/device/tree/zelkselk3settings.h"
#include "velnor/device/tree/zelkselkduosettings.h"
#include "velnor/device/tree/zelkselkmaxsettings.h"
#include "velnor/device/tree/zelkselkt1ssettings.h"
#include "velnor/device/tree/zelktesselsettings.h"
#include "velnor/device/tree/zelktolvan2settings.h"
#include "velnor/device/tree/zelktolvansettings.h"
#include "velnor/device/tree/zelkvinnsettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace {

using velnor::Network;
using NetID = Network::NetID;

// Answers the settings read with the image, as the decoder hands the
// device's reply on; every other command goes unanswered.
class ImageCommunication : public velnor::Communication {
public:
	// The base class wants a full set of parts, though the driver refuses to open and the replies
	// are made in sendCommand. The packetizer factory captures the reporter by copy, because it
	// may be called after the constructor's reference has gone.
	explicit ImageCommunication(const velnor::EventReporter& report)
	    : Communication(
	          report, std::make_unique<fuzz::UnusedDriver>(report),
	          [report] { return std::make_unique<velnor::Packetizer>(report); },
	          std::make_unique<velnor::Encoder>(report), std::make_unique<velnor::Decoder>(report)) {}

	using Communication::sendCommand;
	// Dispatches the reply before returning, so a settings read is answered from the calling
	// thread without a transport. The using line above keeps the base class's other overloads
	// visible, which this override would otherwise hide.
	bool sendCommand(velnor::Command command, std::vector<uint8_t>) override {
		if (command != velnor::Command::ReadSettings)
			return false;
		auto reply = std::make_shared<velnor::ReadSettingsMessage>();
		reply->data.assign(image.begin(), image.end());
		dispatchMessage(reply);
		return true;
	}

	// A view, not a copy: it points into the fuzzer's input, which must outlive the settings read.
	// Set it before refresh, or the reply is empty.
	std::span<const uint8_t> image;
};

// Gives the construction of different classes one common signature, so that plain function
// pointers to it fit in the table below.
template <class Settings>
std::unique_ptr<velnor::IDeviceSettings> Make(std::shared_ptr<velnor::Communication> com) {
	return std::make_unique<Settings>(std::move(com));
}

using Maker = std::unique_ptr<velnor::IDeviceSettings> (*)(std::shared_ptr<velnor::Communication>);

// The first input byte modulo the 33 entries picks the class, so byte 40 picks index 7,
// EtherPELLSettings. Adding, removing or moving an entry changes which class a saved input
// reaches.
constexpr Maker Classes[] = {
    Make<velnor::ArvexKIROSettings>,
    Make<velnor::ArvexKIRO2Settings>,
    Make<velnor::ArvexKIRO3Settings>,
    Make<velnor::ArvexKIRO3FlexRaySettings>,
    Make<velnor::ArvexKIRO3T1SLINSettings>,
    Make<velnor::ArvexVASK2Settings>,
    Make<velnor::ArvexHaldenSettings>,
    Make<velnor::EtherPELLSettings>,
    Make<velnor::ZelkA2BSettings>,
    Make<velnor::ZelkLirrSettings>,
    Make<velnor::ZelkLirr3Settings>,
    Make<velnor::ZelkQuarnSettings>,
    Make<velnor::ZelkMirraSettings>,
    Make<velnor::ZelkMirra2Settings>,
    Make<velnor::ZelkDorvoSettings>,
    Make<velnor::ZelkTolvanSettings>,
    Make<velnor::ZelkTolvan2Settings>,
    Make<velnor::ZelkKalloSettings>,
    Make<velnor::ZelkVinnSettings>,
    Make<velnor::ZelkRessa2Settings>,
    Make<velnor::ZelkSelk2Settings>,
    Make<velnor::ZelkSelk3Settings>,
    Make<velnor::ZelkSelkDuoSettings>,
    Make<velnor::ZelkSelkT1SSettings>,
    Make<velnor::ZelkSelkmaxSettings>,
    Make<velnor::ZelkTesselSettings>,
    Make<velnor::Brisko3Settings>,
    Make<velnor::Brisko4_1Settings>,
    Make<velnor::Brisko4_2Settings>,
    Make<velnor::Brisko4_2ELSettings>,
    Make<velnor::Brisko4_4Settings>,
    Make<velnor::Brisko4IndustrialSettings>,
    Make<velnor::LumexSettings>,
};

// Copies the whole block, so that a block reaching past the structure is a
// read outside it; the comparison keeps the copy from being optimised away.
template <class Block>
void ReadWhole(const Block* block) {
	// Null is an accepted answer, as when a network has no block of that kind.
	if (block == nullptr)
		return;
	// The size comes from the pointer's static type, so the copy covers all that the getter's
	// return type promises, not just the fields a caller would use.
	uint8_t copy[sizeof(Block)];
	std::memcpy(copy, block, sizeof(Block));
	fuzz::Check(copy[0] == reinterpret_cast<const uint8_t*>(block)[0]);
}

// Collects the networks in a set, so one named by several tables is asked about once. The extra
// one and the four fixed ones go in whether or not the layout names them.
std::set<NetID> NetworksOf(const velnor::SettingsLayout& layout, NetID extra) {
	std::set<NetID> networks{extra, NetID::DWCAN_01, NetID::LIN_01, NetID::ETHERNET_01, NetID::AE_01};
	for (const auto table : {layout.can, layout.lsftcan, layout.swcan, layout.lin, layout.ethernet, layout.ae})
		for (const auto& block : table)
			networks.insert(block.netid);
	// A network could be in a termination group without having a block in the tables above, so the
	// groups are added too.
	for (const auto& group : layout.terminationGroups)
		networks.insert(group.begin(), group.end());
	if (layout.t1s)
		networks.insert(layout.t1s->networks.begin(), layout.t1s->networks.end());
	return networks;
}

// Calls the getters whatever the network's type, so a LIN network also goes through the CAN and
// Ethernet lookups. Getters that return values do their reading within the call; block pointers go
// through ReadWhole, since returning a pointer reads nothing behind it.
void AskAbout(velnor::IDeviceSettings& settings, const Network& network) {
	settings.getBaudrateFor(network);
	settings.getFDBaudrateFor(network);
	ReadWhole(settings.getCANSettingsFor(network));
	ReadWhole(settings.getCANFDSettingsFor(network));
	ReadWhole(settings.getLSFTCANSettingsFor(network));
	ReadWhole(settings.getSWCANSettingsFor(network));
	ReadWhole(settings.getLINSettingsFor(network));
	ReadWhole(settings.getEthernetSettingsFor(network));
	ReadWhole(settings.getAESettingsFor(network));
	settings.isTerminationSupportedFor(network);
	settings.canTerminationBeEnabledFor(network);
	settings.getPhyRoleFor(network);
	settings.getPhyEnableFor(network);
	settings.getSupportedPhyLinkModesFor(network);
	settings.getPhyLinkModeFor(network);
	settings.isT1SPLCAEnabledFor(network);
	settings.getT1SLocalIDFor(network);
	settings.getT1SMaxNodesFor(network);
	settings.getT1STxOppTimerFor(network);
	settings.getT1SMaxBurstFor(network);
	settings.getT1SBurstTimerFor(network);
	settings.getT1SLocalIDAlternateFor(network);
	settings.isT1STerminationEnabledFor(network);
	settings.isT1SBusDecodingBeaconsEnabledFor(network);
	settings.isT1SBusDecodingAllEnabledFor(network);
	settings.getT1SMultiIDEnableMaskFor(network);
	for (uint8_t index = 0; index < 8; index++)
		settings.getT1SMultiIDFor(network, index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	// Two bytes are needed to choose the class and the extra network. With exactly two the image
	// is empty, and refresh is tried on an empty reply.
	if (size < 2)
		return 0;
	const velnor::EventReporter ignore = [](velnor::APIEvent::Type, velnor::APIEvent::Severity) {};
	auto com = std::make_shared<ImageCommunication>(ignore);
	com->image = std::span<const uint8_t>(data + 2, size - 2);
	auto settings = Classes[data[0] % std::size(Classes)](com);
	// refresh asks for the settings through com, which answers from image within the call. If it
	// returns false the image was not taken, and the getters are not asked.
	if (!settings->refresh())
		return 0;

	// The cast can produce a NetID that has no enumerator, so the lookups must cope with unknown
	// networks.
	for (const NetID netid : NetworksOf(settings->layout(), static_cast<NetID>(data[1])))
		AskAbout(*settings, Network(netid));
	settings->getTerminationGroups();
	// The getter may return null; otherwise the mask behind the pointer is loaded too, as
	// ReadWhole does for blocks.
	if (const uint64_t* mask = settings->getTerminationEnables())
		velnor::IDeviceSettings::LoadMask(mask);
	// These take a plain index instead of a network. The layout is not consulted for how many
	// exist, so an index beyond a model's PHYs must be answered too.
	for (uint8_t index = 0; index < 8; index++) {
		settings->getPhyMode(index);
		settings->getPhyEnable(index);
		settings->getPhySpeed(index);
	}
	return 0;
}

/*
 * Runs IDeviceSettings against a simulated device and checks what it sends, reports and keeps. A
 * refresh fills two copies of the settings structure: settings, which the tests edit, and
 * settingsAsRead, which holds the last image read. An apply writes the working copy to the device
 * and reads the result back. Failures come from handlers or behaviours installed for single
 * commands; the tests then compare events, command counts, the copies and the applyingSettings
 * mark. Events are compared as whole lists, so an extra report fails a test just as a missing one
 * does.
 */
#include "test/velnor/device/tree/settingsfixture.h"
#include "velnor/communication/message/readsettingsmessage.h"
#include "velnor/device/tree/nullsettings.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace velnor::testing {
namespace {

using Type = APIEvent::Type;
using sim::Behaviour;
using sim::CommandKey;
namespace command = sim::command;

std::vector<uint8_t> Bytes(const std::string& text) {
	return {text.begin(), text.end()};
}

ReportedEvent Error(Type type) {
	return {type, APIEvent::Severity::Error};
}

TEST(SettingsChecksum, WordsFedThroughTheRegister) {
	struct Case {
		const char* structure;
		std::optional<uint16_t> checksum;
	};
	// The checksum runs over 16-bit words, so an odd number of bytes has none: three bytes and one
	// byte both give nullopt. An empty structure is valid and gives 0, which is why a failure
	// needs its own value.
	const Case cases[] = {{"", 0}, {"abcd", 0xA233}, {"12345678", 0x0D95}, {"abc", std::nullopt}, {"a", std::nullopt}};
	for (const Case& entry : cases) {
		SCOPED_TRACE(entry.structure);
		EXPECT_EQ(IDeviceSettings::CalculateGSChecksum(Bytes(entry.structure)), entry.checksum);
	}
}

// Answers the device's reads with this image, handed on as the decoder would
// hand it: lets a test send images that the reply decoder would not pass.
void AnswerReadsWith(sim::SimulatedDevice& device, Communication& com, std::vector<uint8_t> image) {
	// The handler dispatches the message itself and so returns no device replies. It holds com by
	// reference, so com must outlive the handler, while the image is copied and can be served to
	// any number of reads.
	device.setHandler(CommandKey::Of(command::ReadSettings), [&com, image](const sim::HostMessage&) {
		auto reply = std::make_shared<ReadSettingsMessage>();
		reply->resultCode = 0;
		reply->data = image;
		com.dispatchMessage(reply);
		return std::vector<sim::DeviceReply>{};
	});
}

using SettingsRefreshTest = SettingsTest;

TEST_F(SettingsRefreshTest, LoadsBothCopiesOfTheStructure) {
	IDeviceSettings settings(com, 16);
	EXPECT_FALSE(settings.settingsLoaded);
	EXPECT_TRUE(settings.settings.empty() && settings.settingsAsRead.empty());

	ASSERT_TRUE(settings.refresh());
	EXPECT_TRUE(settings.settingsLoaded);
	EXPECT_EQ(settings.settings, Structure);
	EXPECT_EQ(settings.settingsAsRead, Structure);
	// One read fills both copies; a second command here would mean that they could come from
	// different states of the device.
	EXPECT_EQ(sent(command::ReadSettings), 1u);
	EXPECT_TRUE(reports.taken().empty());

	// An edit of the working copy is lost on the next read; a structure of
	// another length than the model's is taken as it is.
	settings.settings[0] = 0x99;
	const std::vector<uint8_t> longer(40, 0x5A);
	setDeviceStructure(longer);
	ASSERT_TRUE(settings.refresh());
	EXPECT_EQ(settings.settings, longer);
	EXPECT_EQ(settings.settingsAsRead, longer);
}

TEST_F(SettingsRefreshTest, HeaderOnlyImageLoadsAnEmptyStructure) {
	// Six bytes are just the header: version 5 in the first two, low byte first, then two more
	// 16-bit fields. Those fields, 0x0201 and 0x0403, do not fit an empty structure, yet the
	// refresh succeeds, so it does not hold them against the data.
	AnswerReadsWith(*device, *com, {0x05, 0x00, 0x01, 0x02, 0x03, 0x04});
	IDeviceSettings settings(com, 16);
	ASSERT_TRUE(settings.refresh());
	EXPECT_TRUE(settings.settingsLoaded);
	EXPECT_TRUE(settings.settings.empty());
}

TEST_F(SettingsRefreshTest, DisabledSettingsReadNothing) {
	IDeviceSettings settings(com, 16);
	settings.disabled = true;
	EXPECT_FALSE(settings.refresh());
	// The disabled check comes before any traffic, so the event is the only trace of the call.
	EXPECT_EQ(reports.taken(), std::vector{Error(Type::SettingsNotAvailable)});
	EXPECT_EQ(sent(command::ReadSettings), 0u);
}

// One way for a read to fail. The arrange step runs after a first good refresh, so the test can
// tell kept data from data that was never loaded.
struct FailedRead {
	const char* name;
	std::function<void(SettingsTest&)> arrange;
	std::vector<ReportedEvent> events;
};

// GoogleTest finds this overload by the argument's namespace and prints the case by its name; the
// struct holds a std::function, which has no readable form.
void PrintTo(const FailedRead& entry, std::ostream* out) {
	*out << entry.name;
}

class FailedRefreshTest : public SettingsTest, public ::testing::WithParamInterface<FailedRead> {};

// A failed refresh must be harmless: the edit made after the first read survives in the working
// copy, settingsAsRead keeps the first image, and settingsLoaded stays true although the latest
// read failed.
TEST_P(FailedRefreshTest, KeepsTheEarlierStructure) {
	IDeviceSettings settings(com, 16);
	ASSERT_TRUE(settings.refresh());
	settings.settings[0] = 0x99;
	const auto working = settings.settings;

	GetParam().arrange(*this);
	EXPECT_FALSE(settings.refresh());
	EXPECT_EQ(reports.taken(), GetParam().events);
	EXPECT_TRUE(settings.settingsLoaded);
	EXPECT_EQ(settings.settings, working);
	EXPECT_EQ(settings.settingsAsRead, Structure);
}

// The events are listed in the order in which they are reported, since the lists are compared
// element by element.
const FailedRead FailedReads[] = {
    {"SilentDevice",
     [](SettingsTest& t) { t.device->setBehaviour(CommandKey::Of(command::ReadSettings), Behaviour::Silent()); },
     {Error(Type::SettingsReadError)}},
    // The communication object reports the refusal, the settings the failed read.
    {"RefusedRead",
     [](SettingsTest& t) { t.device->updateProfile([](sim::DeviceProfile& p) { p.settingsResult = 3; }); },
     {Error(Type::SettingsReadError), Error(Type::SettingsReadError)}},
    {"Version4",
     [](SettingsTest& t) { t.setDeviceStructure(SettingsTest::Structure, 4); },
     {Error(Type::SettingsVersionError)}},
    {"FiveBytes",
     [](SettingsTest& t) {
	     // One byte short of the six-byte header. The version field is complete and correct, so
	     // the error reported is a read error and not a version error.
	     AnswerReadsWith(*t.device, *t.com, {0x05, 0x00, 0x00, 0x00, 0x00});
     },
     {Error(Type::SettingsReadError)}},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Reads, FailedRefreshTest, ::testing::ValuesIn(FailedReads),
                         [](const ::testing::TestParamInfo<FailedRead>& info) { return info.param.name; });

// Replies to `command` with this status byte and changes nothing in the
// device; an empty status gives a reply without data bytes.
void Answer(sim::SimulatedDevice& device, uint8_t command, std::function<std::vector<uint8_t>()> status) {
	// The status function is called for each request, not once at installation, so a test can
	// answer the first and the second write differently.
	device.setHandler(CommandKey::Of(command), [command, status](const sim::HostMessage&) {
		return std::vector<sim::DeviceReply>{{sim::netid::Main51, sim::main51Reply(command, status())}};
	});
}

// Whether the heartbeat was held off at each exchange the device saw.
class ApplyingWatch {
public:
	// Hooks into the replies to the three commands that change the device and notes the mark each
	// time. The hooks keep references to the watch and the settings, so both must still exist
	// whenever the device answers one of these commands.
	ApplyingWatch(sim::SimulatedDevice& device, const IDeviceSettings& settings) {
		for (const uint8_t command : {command::SetSettings, command::SaveSettings, command::SetDefaultSettings}) {
			Behaviour watch;
			// The reply passes through unchanged; the mutate hook serves only as a point in the
			// middle of the exchange at which to sample the mark.
			watch.mutate = [this, &settings](sim::DeviceReply&) {
				std::lock_guard lock(mutex);
				seen.push_back(settings.applyingSettings.load());
			};
			device.setBehaviour(CommandKey::Of(command), watch);
		}
	}
	std::vector<bool> flags() {
		// The hook may run on another thread than the test, so both take the lock, and the caller
		// gets a copy of the list.
		std::lock_guard lock(mutex);
		return seen;
	}

private:
	std::mutex mutex;
	std::vector<bool> seen;
};

using SettingsApplyTest = SettingsTest;

TEST_F(SettingsApplyTest, WritesTheStructureWithLengthAndChecksum) {
	// Four bytes keep the expected payload short enough to spell out, and their checksum is the
	// one already listed for this text in the checksum test.
	setDeviceStructure(Bytes("abcd"));
	IDeviceSettings settings(com, 4);
	ASSERT_TRUE(settings.refresh());
	ASSERT_TRUE(settings.apply(true));

	const auto written = device->waitFor(CommandKey::Of(command::SetSettings), std::chrono::seconds(1));
	ASSERT_TRUE(written);
	// After the leading 0x00 come three 16-bit fields, low byte first: version 5, length 4 and
	// checksum 0xA233, sent as 0x33 0xA2. The structure's own bytes follow as they are.
	EXPECT_EQ(written->payload,
	          (std::vector<uint8_t>{0x00, 0x05, 0x00, 0x04, 0x00, 0x33, 0xA2, 0x61, 0x62, 0x63, 0x64}));
}

// Both forms of apply send the structure twice; only the permanent one adds a single save. The
// flag therefore decides about the save alone, and the device holds the edited structure either
// way.
TEST_F(SettingsApplyTest, TemporaryWritesTwicePermanentAlsoSaves) {
	for (const bool temporary : {true, false}) {
		SCOPED_TRACE(temporary ? "temporary" : "permanent");
		device->clearReceived();
		IDeviceSettings settings(com, 16);
		ApplyingWatch watch(*device, settings);
		ASSERT_TRUE(settings.refresh());
		// The two rounds use different values because the first leaves 0x44 in the device; writing
		// 0x44 again would not show that the second round wrote anything.
		settings.settings[4] = temporary ? 0x44 : 0x55;
		const auto edited = settings.settings;

		EXPECT_TRUE(settings.apply(temporary));
		EXPECT_EQ(sent(command::SetSettings), 2u);
		EXPECT_EQ(sent(command::SaveSettings), temporary ? 0u : 1u);
		EXPECT_EQ(deviceStructure(), edited);
		// Re-read after the exchange.
		EXPECT_EQ(settings.settingsAsRead, edited);
		// One read is the refresh above, so the apply itself makes two.
		EXPECT_EQ(sent(command::ReadSettings), 3u);
		// This checks length and content together: two writes, plus one save when permanent, and
		// the mark set at each of them. A mark raised late or dropped between the writes would
		// show up as a false entry.
		EXPECT_EQ(watch.flags(), std::vector<bool>(temporary ? 2 : 3, true));
		EXPECT_FALSE(settings.applyingSettings);
		EXPECT_TRUE(reports.taken().empty());
	}
}

// One way for a permanent apply to fail. The two counts show how far the sequence got: 1 and 0
// mean it stopped at the first write, 2 and 0 at the second, 2 and 1 at the save.
struct FailedWrite {
	const char* name;
	std::function<void(SettingsTest&)> arrange;
	std::vector<ReportedEvent> events;
	size_t setSettings;
	size_t saveSettings;
	// After the failure the copies hold what the device holds, or, when the
	// re-read failed too, the working copy keeps the edit.
	bool copiesFromDevice;
};

void PrintTo(const FailedWrite& entry, std::ostream* out) {
	*out << entry.name;
}

class FailedApplyTest : public SettingsTest, public ::testing::WithParamInterface<FailedWrite> {};

// Whatever step fails, apply must return false, clear applyingSettings and send nothing further in
// the sequence. A mark left set would keep the heartbeat held off after the call.
TEST_P(FailedApplyTest, ReportsAndClearsTheMark) {
	const FailedWrite& entry = GetParam();
	IDeviceSettings settings(com, 16);
	ASSERT_TRUE(settings.refresh());
	settings.settings[4] = 0x44;
	const auto edited = settings.settings;
	entry.arrange(*this);

	EXPECT_FALSE(settings.apply(false));
	EXPECT_EQ(reports.taken(), entry.events);
	EXPECT_EQ(sent(command::SetSettings), entry.setSettings);
	EXPECT_EQ(sent(command::SaveSettings), entry.saveSettings);
	EXPECT_FALSE(settings.applyingSettings);
	// A refused write leaves the old structure in the device, so the copies fall back to it and
	// the edit is gone. When only the save fails, the device already holds the edit, and the same
	// comparison then expects the edit.
	EXPECT_EQ(settings.settings, entry.copiesFromDevice ? deviceStructure() : edited);
}

const FailedWrite FailedWrites[] = {
    {"FirstWriteRefused",
     [](SettingsTest& t) { Answer(*t.device, command::SetSettings, [] { return std::vector<uint8_t>{0}; }); },
     {Error(Type::NoDeviceResponse)},
     1,
     0,
     true},
    {"ReplyWithoutStatus",
     [](SettingsTest& t) { Answer(*t.device, command::SetSettings, [] { return std::vector<uint8_t>{}; }); },
     {Error(Type::NoDeviceResponse)},
     1,
     0,
     true},
    {"SecondWriteRefused",
     [](SettingsTest& t) {
	     // The counter is shared because the status function is copied into the handler; all
	     // copies must count the same writes. It is created when the case is arranged, so it
	     // starts at 0 for the test: write 1 gets status 1 and passes, write 2 gets 0 and is
	     // refused.
	     auto writes = std::make_shared<int>(0);
	     Answer(*t.device, command::SetSettings,
	            [writes] { return std::vector<uint8_t>{++*writes == 1 ? uint8_t(1) : uint8_t(0)}; });
     },
     {Error(Type::NoDeviceResponse)},
     2,
     0,
     true},
    // Only the failed re-read is reported: whether the device answered at all
    // cannot be told.
    {"RefusedAndUnreadable",
     [](SettingsTest& t) {
	     Answer(*t.device, command::SetSettings, [] { return std::vector<uint8_t>{0}; });
	     // Reads are silenced only now, after the first refresh of the test has passed, so it is
	     // the re-read inside apply that fails.
	     t.device->setBehaviour(CommandKey::Of(command::ReadSettings), Behaviour::Silent());
     },
     {Error(Type::SettingsReadError)},
     1,
     0,
     false},
    {"SaveRefused",
     [](SettingsTest& t) { Answer(*t.device, command::SaveSettings, [] { return std::vector<uint8_t>{2}; }); },
     {Error(Type::FailedToWrite)},
     2,
     1,
     true},
    // Waits the full reply time of the save.
    {"SaveUnanswered",
     [](SettingsTest& t) { t.device->setBehaviour(CommandKey::Of(command::SaveSettings), Behaviour::Silent()); },
     {Error(Type::FailedToWrite)},
     2,
     1,
     true},
};

INSTANTIATE_TEST_SUITE_P(Writes, FailedApplyTest, ::testing::ValuesIn(FailedWrites),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) { return info.param.name; });

// Each precondition of apply is tested with its own event. The second case breaks two of them at
// once and so fixes their order: read-only is checked before disabled.
TEST_F(SettingsApplyTest, RefusesBeforeSendingAnything) {
	struct Case {
		const char* name;
		bool readOnly;
		bool disabled;
		bool read;
		bool oddLength;
		Type event;
	};
	const Case cases[] = {
	    {"read-only", true, false, true, false, Type::SettingsReadOnly},
	    {"read-only and disabled", true, true, true, false, Type::SettingsReadOnly},
	    {"disabled", false, true, true, false, Type::SettingsNotAvailable},
	    {"never read", false, false, false, false, Type::SettingsReadError},
	    {"odd length", false, false, true, true, Type::SettingsChecksumError},
	};
	for (const Case& entry : cases) {
		SCOPED_TRACE(entry.name);
		IDeviceSettings settings(com, 16);
		ApplyingWatch watch(*device, settings);
		// The refresh must come before the flags are set, because disabled settings refuse to
		// read. The case that skips it shows that apply will not write a structure that was never
		// loaded.
		if (entry.read) {
			ASSERT_TRUE(settings.refresh());
		}
		// One more byte makes the length odd, so no checksum can be formed and the write has to
		// stop before it is sent.
		if (entry.oddLength)
			settings.settings.push_back(0);
		settings.readOnly = entry.readOnly;
		settings.disabled = entry.disabled;

		EXPECT_FALSE(settings.apply(false));
		// Taking the events also empties the list; otherwise the second round would find two of
		// them.
		EXPECT_EQ(reports.taken(), std::vector{Error(entry.event)});
		EXPECT_FALSE(settings.applyingSettings);
	}
	// The counts cover all five rounds together, since the log is not cleared between them.
	EXPECT_EQ(sent(command::SetSettings), 0u);
	EXPECT_EQ(sent(command::SaveSettings), 0u);
}

using SettingsDefaultsTest = SettingsTest;

TEST_F(SettingsDefaultsTest, LoadsWritesBackAndSavesTheDefaults) {
	for (const bool temporary : {true, false}) {
		SCOPED_TRACE(temporary ? "temporary" : "permanent");
		// The round before left the defaults in the device, and starting from them would hide a
		// reset that does nothing.
		setDeviceStructure(Structure);
		device->clearReceived();
		IDeviceSettings settings(com, 8);
		ApplyingWatch watch(*device, settings);
		ASSERT_TRUE(settings.refresh());
		settings.settings[0] = 0x99;

		// The sequence is reset, read, write back, then save if permanent. The edit above must not
		// survive it: the defaults replace the working copy before that copy is written.
		EXPECT_TRUE(settings.applyDefaults(temporary));
		EXPECT_EQ(settings.settings, Defaults);
		EXPECT_EQ(settings.settingsAsRead, Defaults);
		EXPECT_EQ(deviceStructure(), Defaults);
		EXPECT_EQ(sent(command::SetDefaultSettings), 1u);
		EXPECT_EQ(sent(command::SetSettings), 1u);
		EXPECT_EQ(sent(command::SaveSettings), temporary ? 0u : 1u);
		// The reset and the one write make two exchanges, the save a third; the mark has to cover
		// the reset too.
		EXPECT_EQ(watch.flags(), std::vector<bool>(temporary ? 2 : 3, true));
		EXPECT_FALSE(settings.applyingSettings);
		EXPECT_TRUE(reports.taken().empty());
	}
}

// Unlike apply, this needs no loaded structure, because it reads the defaults itself before it
// writes.
TEST_F(SettingsDefaultsTest, GoesAheadWithoutAnEarlierRead) {
	IDeviceSettings settings(com, 8);
	EXPECT_TRUE(settings.applyDefaults(true));
	EXPECT_EQ(settings.settings, Defaults);
}

TEST_F(SettingsDefaultsTest, RefusedResetIsReported) {
	IDeviceSettings settings(com, 16);
	ASSERT_TRUE(settings.refresh());
	Answer(*device, command::SetDefaultSettings, [] { return std::vector<uint8_t>{0}; });

	EXPECT_FALSE(settings.applyDefaults(false));
	EXPECT_EQ(reports.taken(), std::vector{Error(Type::NoDeviceResponse)});
	// A refused reset ends the sequence, so the structure in the working copy is not written in
	// place of the defaults.
	EXPECT_EQ(sent(command::SetSettings), 0u);
	EXPECT_FALSE(settings.applyingSettings);
}

// Writing the old working copy back over the fresh defaults would undo the
// reset and still report success.
TEST_F(SettingsDefaultsTest, StopsWhenTheDefaultsCannotBeRead) {
	IDeviceSettings settings(com, 16);
	ASSERT_TRUE(settings.refresh());
	settings.settings[0] = 0x99;
	const auto edited = settings.settings;
	device->setBehaviour(CommandKey::Of(command::ReadSettings), Behaviour::Silent());

	EXPECT_FALSE(settings.applyDefaults(false));
	EXPECT_EQ(reports.taken(), std::vector{Error(Type::SettingsReadError)});
	EXPECT_EQ(sent(command::SetDefaultSettings), 1u);
	EXPECT_EQ(sent(command::SetSettings), 0u);
	EXPECT_EQ(sent(command::SaveSettings), 0u);
	// The reset itself went through and is not rolled back: the device holds the defaults while
	// the working copy still holds the edit, although the call returns false.
	EXPECT_EQ(deviceStructure(), Defaults);
	EXPECT_EQ(settings.settings, edited);
	EXPECT_FALSE(settings.applyingSettings);
}

// The order is the reverse of the one in apply. With both flags set, applyDefaults reports that
// settings are not available, where apply reports that they are read-only.
TEST_F(SettingsDefaultsTest, ChecksDisabledBeforeReadOnly) {
	IDeviceSettings settings(com, 16);
	settings.readOnly = true;
	EXPECT_FALSE(settings.applyDefaults(false));
	settings.disabled = true;
	EXPECT_FALSE(settings.applyDefaults(false));
	EXPECT_EQ(reports.taken(), (std::vector{Error(Type::SettingsReadOnly), Error(Type::SettingsNotAvailable)}));
	EXPECT_EQ(sent(command::SetDefaultSettings), 0u);
}

TEST_F(SettingsTest, NullSettingsRefuseEverythingAndStillReport) {
	NullSettings settings(com);
	EXPECT_TRUE(settings.disabled);
	EXPECT_TRUE(settings.readOnly);
	EXPECT_EQ(settings.structSize, 0u);
	EXPECT_EQ(settings.com, nullptr);
	// The null object must not keep the communication alive, so the fixture's pointer stays the
	// sole owner.
	EXPECT_EQ(com.use_count(), 1);

	EXPECT_FALSE(settings.refresh());
	EXPECT_FALSE(settings.apply(false));
	EXPECT_FALSE(settings.applyDefaults(false));
	// Both flags are set, so the three events follow from the order of checks in each method:
	// apply looks at read-only first, the other two report disabled.
	EXPECT_EQ(reports.taken(), (std::vector{Error(Type::SettingsNotAvailable), Error(Type::SettingsReadOnly),
	                                        Error(Type::SettingsNotAvailable)}));
	EXPECT_TRUE(device->received().empty());
}

// A settings class whose termination mask is the u64 at byte 8.
class MaskAtEight : public IDeviceSettings {
public:
	using IDeviceSettings::IDeviceSettings;
	const uint64_t* getTerminationEnables() const override {
		// The mask takes bytes 8 to 15, so fewer than 16 bytes cannot hold it, as is the case
		// before the first read.
		if (settingsAsRead.size() < 16)
			return nullptr;
		return reinterpret_cast<const uint64_t*>(settingsAsRead.data() + 8);
	}
};

// A subclass gives only the place of the mask in settingsAsRead; the writable pointer is found
// from that offset, here 8, applied to the working copy. Edits thus go where apply picks them up
// and leave the image last read alone.
TEST_F(SettingsTest, WritableMaskIsAtTheSameOffsetOfTheWorkingCopy) {
	MaskAtEight settings(com, 16);
	EXPECT_EQ(settings.getMutableTerminationEnables(), nullptr);
	ASSERT_TRUE(settings.refresh());
	EXPECT_EQ(reinterpret_cast<uint8_t*>(settings.getMutableTerminationEnables()), settings.settings.data() + 8);

	// The flags are set one at a time, so each is shown to withhold the pointer by itself.
	settings.readOnly = true;
	EXPECT_EQ(settings.getMutableTerminationEnables(), nullptr);
	settings.readOnly = false;
	settings.disabled = true;
	EXPECT_EQ(settings.getMutableTerminationEnables(), nullptr);
	settings.disabled = false;
	// A working copy too short for the mask has no place for it.
	settings.settings.resize(15);
	// Only the working copy shrinks, and settingsAsRead still yields a mask. The end of the mask,
	// 8 + 8 = 16, must therefore also be checked against the 15 bytes left, or the pointer would
	// reach past them.
	EXPECT_EQ(settings.getMutableTerminationEnables(), nullptr);
	EXPECT_TRUE(reports.taken().empty());
}

} // namespace
} // namespace velnor::testing

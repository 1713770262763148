/*
 * Checks a device model's disk-detail, format and root-entry-flag calls against a simulated
 * device. A test opens a model, scripts the device's answers, makes the call, and compares its
 * result with the messages the simulated device took in and the events EventManager holds. Opening
 * comes first, because open() ends by clearing the received messages, which keeps the opening
 * traffic out of later checks. Event counts add up within a test, so its steps look at different
 * types or at a running total.
 */
#include "test/doubles/simdiskformat.h"
#include "test/velnor/device/diskmodel.h"

namespace velnor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;
using Directive = Device::DiskFormatDirective;
using sim::CommandKey;
using sim::FormatProgressStep;

const CommandKey cancelKey = CommandKey::Extended(sim::diskformat::FormatCancel);
const CommandKey progressKey = CommandKey::Extended(sim::diskformat::FormatProgress);

// One disk fits a model opened WithDisks(1); a default model, which has two, refuses to format
// with it.
DiskDetails OneDisk() {
	return DiskDetails{3, true, {DiskInfo{true, false, true, 0x100000, 512}}};
}

DiskDetails TwoDisks() {
	return DiskDetails{1, false, {DiskInfo{true, true, true, 1 << 30, 4096}, DiskInfo{false, true, false, 1 << 20, 512}}};
}

DiskModelOptions WithDisks(size_t disks) {
	DiskModelOptions options;
	options.disks = disks;
	return options;
}

class DiskFormatTest : public DiskDeviceTest<CardModel> {
protected:
	sim::SimulatedDiskFormat format{simulated};
	std::vector<std::pair<uint64_t, uint64_t>> progress;

	// The handler captures this, so it must not outlive the fixture. stopAt is compared with the
	// length of progress, not with the calls of one format: recorder(1) stops on the first call if
	// the list was empty before.
	Device::DiskFormatProgressHandler recorder(std::optional<size_t> stopAt = std::nullopt) {
		return [this, stopAt](uint64_t done, uint64_t total) {
			progress.emplace_back(done, total);
			return stopAt && progress.size() == *stopAt ? Directive::Stop : Directive::Continue;
		};
	}
};

TEST_F(DiskFormatTest, DiskDetailsComeBackAsTheDeviceHoldsThem) {
	auto& model = open(WithDisks(1));
	format.setDetailsImage(DiskDetails::Encode(OneDisk()));

	const auto details = model.getDiskDetails(1000ms);

	ASSERT_TRUE(details);
	EXPECT_EQ(*details, OneDisk());
}

TEST_F(DiskFormatTest, DiskDetailsFailures) {
	auto& model = open(WithDisks(1));
	// This image yields null, and so do the silent and the closed device below, so the event type
	// is what tells the three cases apart.
	format.setDetailsImage(Bytes(183, 0));
	EXPECT_EQ(model.getDiskDetails(1000ms), nullptr);
	EXPECT_EQ(events(Type::BufferInsufficient), 1u);

	simulated->setBehaviour(CommandKey::Extended(sim::diskformat::GetDiskDetails), sim::Behaviour::Silent());
	EXPECT_EQ(model.getDiskDetails(100ms), nullptr);
	EXPECT_EQ(events(Type::NoDeviceResponse), 1u);

	model.close();
	EXPECT_EQ(model.getDiskDetails(100ms), nullptr);
	EXPECT_EQ(events(Type::DeviceCurrentlyClosed), 1u);
}

TEST_F(DiskFormatTest, FormatsToTheEndReportingProgress) {
	auto& model = open();
	// The first answer sets the total to 1000 and makes no handler call. With 400 left the handler
	// gets 1000 - 400 = 600, and the final answer gives 1000 of 1000, so three queries make two
	// calls.
	format.setProgress({{1, 1000}, {1, 400}, {0, 0}});

	EXPECT_TRUE(model.formatDisk(TwoDisks(), recorder(), 0ms));

	EXPECT_EQ(format.detailsImage(), DiskDetails::Encode(TwoDisks()));
	EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{600, 1000}, {1000, 1000}}));
	EXPECT_EQ(simulated->count(progressKey), 3u);
	EXPECT_EQ(simulated->count(cancelKey), 0u);
}

TEST_F(DiskFormatTest, ProgressCases) {
	struct Case {
		const char* name;
		std::vector<FormatProgressStep> steps;
		std::vector<std::pair<uint64_t, uint64_t>> calls;
	};
	const Case cases[] = {
	    {"done at once", {{0, 500}}, {}},
	    // A device that reports more left than at first has done nothing.
	    {"more left than the total", {{1, 100}, {1, 150}, {0, 0}}, {{0, 100}, {100, 100}}},
	};
	auto& model = open();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The recorder appends, so the calls of the previous case must go before the comparison.
		progress.clear();
		format.setProgress(c.steps);
		EXPECT_TRUE(model.formatDisk(TwoDisks(), recorder(), 0ms));
		EXPECT_EQ(progress, c.calls);
	}
	// A null handler is accepted, and the format still runs to its end.
	format.setProgress({{1, 100}, {1, 50}, {0, 0}});
	EXPECT_TRUE(model.formatDisk(TwoDisks(), nullptr, 0ms));
}

TEST_F(DiskFormatTest, AStopSendsOneCancel) {
	auto& model = open();
	// The handler is first called after the second answer and stops there, so the third step is
	// not queried. formatDisk returns true even though it was stopped.
	format.setProgress({{1, 1000}, {1, 900}, {1, 800}});

	EXPECT_TRUE(model.formatDisk(TwoDisks(), recorder(1), 0ms));

	EXPECT_EQ(progress.size(), 1u);
	ASSERT_TRUE(simulated->waitForCount(cancelKey, 1, 1000ms));
	EXPECT_EQ(simulated->count(cancelKey), 1u);
	EXPECT_EQ(simulated->count(progressKey), 2u);
}

TEST_F(DiskFormatTest, FormatFailures) {
	auto& model = open();
	EXPECT_FALSE(model.formatDisk(OneDisk(), recorder(), 0ms));
	EXPECT_FALSE(model.forceDiskConfigUpdate(OneDisk()));
	EXPECT_EQ(events(Type::DiskFormatInvalidCount), 2u);

	// A progress answer with a payload of nine bytes makes the format fail, without a call of the
	// handler and without a cancel.
	simulated->setHandler(progressKey, [](const sim::HostMessage&) {
		return std::vector<sim::DeviceReply>{{sim::netid::ExtendedCommand, sim::extendedReply(0x13, Bytes(9, 1))}};
	});
	EXPECT_FALSE(model.formatDisk(TwoDisks(), recorder(), 0ms));
	EXPECT_EQ(events(Type::BufferInsufficient), 1u);
	EXPECT_EQ(simulated->count(cancelKey), 0u);

	model.close();
	EXPECT_FALSE(model.formatDisk(TwoDisks(), recorder(), 0ms));
	EXPECT_TRUE(progress.empty());
}

TEST_F(DiskFormatTest, ModelsWithoutDisksCannotFormat) {
	auto& model = open(WithDisks(0));
	EXPECT_EQ(model.getDiskDetails(100ms), nullptr);
	EXPECT_FALSE(model.formatDisk(DiskDetails{}, recorder(), 0ms));
	EXPECT_FALSE(model.forceDiskConfigUpdate(DiskDetails{}));
	EXPECT_EQ(events(Type::DiskFormatNotSupported), 3u);
	EXPECT_TRUE(simulated->received().empty());
}

TEST_F(DiskFormatTest, ForcedConfigurationUpdateSendsTheImage) {
	auto& model = open();
	EXPECT_TRUE(model.forceDiskConfigUpdate(TwoDisks()));
	ASSERT_TRUE(simulated->waitFor(CommandKey::Extended(sim::diskformat::ForceConfigUpdate), 1000ms));
	EXPECT_EQ(format.detailsImage(), DiskDetails::Encode(TwoDisks()));
}

TEST_F(DiskFormatTest, RootEntryFlagsDropTheRestrictedBits) {
	auto& model = open();

	// The first argument arrives as the mask and the second as the values, as 0x84 and 0x80 show
	// below. Bits 0x01 and 0x02 are removed from both, and a request left with zeros is still
	// sent.
	EXPECT_EQ(model.SetRootDirectoryEntryFlags(0x03, 0x03, 5), true);
	EXPECT_EQ(model.SetRootDirectoryEntryFlags(0x84, 0x80, 0x01020304), true);

	const auto requests = format.entryFlagsRequests();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[0].index, 5u);
	EXPECT_EQ(requests[0].values, 0);
	EXPECT_EQ(requests[0].mask, 0);
	EXPECT_EQ(requests[1].index, 0x01020304u);
	EXPECT_EQ(requests[1].values, 0x80);
	EXPECT_EQ(requests[1].mask, 0x84);
	EXPECT_EQ(EventManager::GetInstance().count(EventFilter(Type::RestrictedEntryFlag, APIEvent::Severity::Warning)),
	          2u);
}

TEST_F(DiskFormatTest, RootEntryFlagsTakeOnlyTheirOwnAnswer) {
	auto& model = open();
	// The result separates two failures: false means the device answered with an error code,
	// nullopt that no answer to this command came.
	format.setEntryFlagsReturnCode(-2);
	EXPECT_EQ(model.SetRootDirectoryEntryFlags(0x10, 0x10, 1), false);
	EXPECT_EQ(EventManager::GetInstance().count(EventFilter(Type::Unknown, APIEvent::Severity::Warning)), 1u);

	// The answer to another command, which a device may send meanwhile.
	simulated->setHandler(CommandKey::Extended(sim::diskformat::RootEntryFlags), [](const sim::HostMessage&) {
		return std::vector<sim::DeviceReply>{
		    {sim::netid::ExtendedCommand, sim::genericReturnReply(sim::diskformat::FormatStart, 0)}};
	});
	EXPECT_EQ(model.SetRootDirectoryEntryFlags(0x10, 0x10, 1), std::nullopt);
	EXPECT_EQ(events(Type::NoDeviceResponse), 1u);
}

TEST_F(DiskFormatTest, RootEntryFlagsNeedTheWirelessModule) {
	DiskModelOptions withoutModule;
	withoutModule.aerlo = false;
	auto& model = open(withoutModule);
	EXPECT_EQ(model.SetRootDirectoryEntryFlags(0x10, 0x10, 1), std::nullopt);
	EXPECT_EQ(EventManager::GetInstance().count(EventFilter(Type::AerloNotSupported, APIEvent::Severity::Warning)),
	          1u);
	EXPECT_TRUE(simulated->received().empty());
}

} // namespace
} // namespace velnor::test

/*
 * Builds the ordered phases of each model's firmware update. Many models use a local helper: one
 * flashes a single chip, one flashes a list and then finalises it, and one follows the chips a
 * device reports. The others spell out their chain because their order, flags or channels differ.
 * ZelkTolvan and ZelkTolvan2 first search the version reports by name, which decides the route and
 * the chip that starts the application. No state is kept between calls.
 */
#include "velnor/device/tree/bootloaderpipelines.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <tuple>

namespace velnor::BootloaderPipelines {

namespace {

using namespace std::chrono_literals;
using enum ChipID;
using Via = BootloaderCommunication;
using EB = EnterBootloaderPhase;
using F = FlashPhase;
using FN = FinalizePhase;
using EA = EnterApplicationPhase;
using W = WaitPhase;
using R = ReconnectPhase;

// Into the bootloader, one chip flashed, back into its application, a wait
// when given, reconnect.
BootloaderPipeline single(ChipID chip, Via via, std::optional<std::chrono::milliseconds> wait) {
	// With a wait of 3000 ms the result has five phases: enter, flash, start, wait, reconnect.
	// With nullopt the wait is left out and four remain.
	BootloaderPipeline pipeline;
	pipeline.add<EB>().add<F>(chip, via).add<EA>(chip);
	if (wait)
		pipeline.add<W>(*wait);
	return pipeline.add<R>();
}

// The Arvex KIRO3 family flashes without entering a bootloader, finalises
// every chip it flashed in the same order and then starts the first one.
BootloaderPipeline flashAndFinalize(std::initializer_list<std::tuple<ChipID, bool, bool, bool>> flashes) {
	// Needs at least one entry, because the start phase reads the first. N entries give 2N + 2
	// phases: ArvexVASK2 lists three chips and gets three flashes, three finalises, a start and a
	// reconnect, eight in all.
	BootloaderPipeline pipeline;
	for (const auto& [chip, first, second, third] : flashes)
		pipeline.add<F>(chip, Via::Five, first, second, third);
	// A second loop, so that the first finalise comes after the last flash.
	for (const auto& flash : flashes)
		pipeline.add<FN>(std::get<0>(flash), Via::Five);
	pipeline.add<EA>(std::get<0>(*flashes.begin())).add<R>();
	// No other builder here writes a setting, so the map stays empty for the remaining models.
	pipeline.settings[BootloaderSetting::Zero] = true;
	return pipeline;
}

// Compares the whole name, so a search for "ZCHIP" passes over "USB ZCHIP". The first match wins.
// The pointer leads into the caller's vector and holds only while that vector is alive and
// unchanged; null means no report has the name.
const VersionReport* named(const std::vector<VersionReport>& reports, const char* name) {
	const auto found =
	    std::find_if(reports.begin(), reports.end(), [&](const VersionReport& report) { return report.name == name; });
	return found == reports.end() ? nullptr : &*found;
}

// Every reported chip in report order, the first one marked; the ZCHIP, or
// else the USB ZCHIP, starts the application.
BootloaderPipeline perReport(const std::vector<VersionReport>& reports, ChipID application) {
	// Both callers get here only after finding a named report, so there is at least one chip to
	// flash. This route has no phase for entering the bootloader.
	BootloaderPipeline pipeline;
	bool first = true;
	for (const VersionReport& report : reports) {
		// Two reports get a first flag of true, then false; the other two flags are true for both.
		pipeline.add<F>(report.id, Via::Four, first, true, true);
		first = false;
	}
	return pipeline.add<EA>(application).add<W>(3000ms).add<R>();
}

} // namespace

BootloaderPipeline ZelkKallo() {
	return single(ZelkKallo_MCHIP, Via::One, std::nullopt);
}

BootloaderPipeline ZelkQuarn() {
	return single(ZelkQuarn_MCHIP, Via::One, std::nullopt);
}

// The XL takes its sibling's image.
BootloaderPipeline ZelkQuarnXL() {
	return single(ZelkQuarn_MCHIP, Via::One, std::nullopt);
}

// The ZCHIP is flashed, started and reconnected to before the MCHIP is flashed over a different
// channel. The second flash therefore belongs after the reconnect, and no phase follows it.
BootloaderPipeline ZelkMirra2() {
	return BootloaderPipeline{}
	    .add<EB>()
	    .add<F>(ZelkMirra2_ZCHIP, Via::Zero)
	    .add<EA>(ZelkMirra2_ZCHIP)
	    .add<R>()
	    .add<F>(ZelkMirra2_MCHIP, Via::Three);
}

// Waits 5000 ms where the other models with a wait use 3000 ms.
BootloaderPipeline ZelkLirr3() {
	return single(ZelkLirr3_ZCHIP, Via::Zero, 5000ms);
}

// Both flashes clear the first flag, which would otherwise default to true. The MCHIP comes second
// and is also the chip that starts the application.
BootloaderPipeline Lumex() {
	return BootloaderPipeline{}
	    .add<EB>()
	    .add<F>(Lumex_ExtFlash, Via::One, false, true, true)
	    .add<F>(Lumex_MCHIP, Via::One, false, true, true)
	    .add<EA>(Lumex_MCHIP)
	    .add<W>(3000ms)
	    .add<R>();
}

// No reconnect: the device comes back by itself.
BootloaderPipeline ZelkA2B() {
	return BootloaderPipeline{}.add<EB>().add<F>(ZelkA2B_ZCHIP, Via::Zero).add<EA>(ZelkA2B_ZCHIP).add<W>(3000ms);
}

BootloaderPipeline Brisko4Industrial() {
	return single(Brisko4Industrial_MCHIP, Via::One, 3000ms);
}

// The 2EL takes the 4-4's main image.
BootloaderPipeline Brisko4_2EL() {
	return single(Brisko4_4_MCHIP, Via::One, 3000ms);
}

BootloaderPipeline Brisko4_2() {
	return single(Brisko4_2_MCHIP, Via::One, 3000ms);
}

BootloaderPipeline Brisko4_1() {
	return single(Brisko4_1_MCHIP, Via::One, 3000ms);
}

// Three chips are flashed and the Core uses another channel than the first two, so the single-chip
// helper does not fit. Only the MCHIP is started.
BootloaderPipeline Brisko4_4() {
	return BootloaderPipeline{}
	    .add<EB>()
	    .add<F>(Brisko4_4_MCHIP, Via::One)
	    .add<F>(Brisko4_4_SCHIP, Via::One)
	    .add<F>(Brisko4_4_Core, Via::Two)
	    .add<EA>(Brisko4_4_MCHIP)
	    .add<W>(3000ms)
	    .add<R>();
}

// Reconnects before it waits.
BootloaderPipeline ZelkTessel() {
	return BootloaderPipeline{}
	    .add<EB>()
	    .add<F>(ZelkTessel_MCHIP, Via::One)
	    .add<EA>(ZelkTessel_MCHIP)
	    .add<R>()
	    .add<W>(3000ms);
}

BootloaderPipeline ZelkSelk3() {
	return single(ZelkSelk3_MCHIP, Via::One, 3000ms);
}

BootloaderPipeline ZelkSelk2ZL() {
	return single(ZelkSelk2ZL_MCHIP, Via::One, 3000ms);
}

BootloaderPipeline ZelkSelk2() {
	return single(ZelkSelk2_ZCHIP, Via::Zero, 3000ms);
}

// Reconnects before it waits.
BootloaderPipeline ZelkMirra() {
	return BootloaderPipeline{}
	    .add<EB>()
	    .add<F>(ZelkMirra_ZCHIP, Via::Zero)
	    .add<EA>(ZelkMirra_ZCHIP)
	    .add<R>()
	    .add<W>(3000ms);
}

BootloaderPipeline ZelkSelkT1S() {
	return single(ZelkSelkT1S_ZCHIP, Via::Zero, 3000ms);
}

BootloaderPipeline ZelkLirr() {
	return single(ZelkLirr_ZCHIP, Via::Zero, 3000ms);
}

BootloaderPipeline ArvexHalden() {
	return flashAndFinalize({{ArvexHalden_ZCHIP, true, false, false}, {ArvexHalden_LinuxFlash, false, false, false}});
}

// The ZCHIP must stay first in this list, since the helper starts whichever chip leads it.
BootloaderPipeline ArvexKIRO3() {
	return flashAndFinalize({{ArvexKIRO3_ZCHIP, true, false, true},
	                         {ArvexKIRO3_SCHIP, false, true, true},
	                         {ArvexKIRO3_LinuxFlash, false, false, false},
	                         {JEX_01_Z, false, false, true}});
}

BootloaderPipeline ArvexKIRO3FlexRay() {
	return flashAndFinalize({{ArvexKIRO3_ZCHIP, true, false, true},
	                         {ArvexKIRO3_SCHIP, false, true, true},
	                         {ArvexKIRO3_LinuxFlash, false, false, false},
	                         {JEX_02_F, false, false, true},
	                         {JEX_02_Z, false, false, true}});
}

BootloaderPipeline ArvexKIRO3T1SLIN() {
	return flashAndFinalize({{ArvexKIRO3_ZCHIP, true, false, true},
	                         {ArvexKIRO3_SCHIP, false, true, true},
	                         {ArvexKIRO3_LinuxFlash, false, false, false},
	                         {JEX_04_Z, false, false, true}});
}

BootloaderPipeline ArvexVASK2() {
	return flashAndFinalize({{ArvexKIRO3_ZCHIP, true, false, true},
	                         {ArvexKIRO3_SCHIP, false, true, true},
	                         {ArvexKIRO3_LinuxFlash, false, false, false}});
}

// Variants 1 and 0 each choose their own core chip and give six phases. Any other value skips the
// core flash and gives five. The core goes between the MCHIP and the ZCHIP, and the MCHIP starts
// the application.
BootloaderPipeline ArvexKIRO2(int32_t hardwareVariant) {
	BootloaderPipeline pipeline;
	pipeline.add<EB>().add<F>(ArvexKIRO2_MCHIP, Via::One);
	if (hardwareVariant == 1)
		pipeline.add<F>(ArvexKIRO2_Core_SG4, Via::Two, false, false, true);
	else if (hardwareVariant == 0)
		pipeline.add<F>(ArvexKIRO2_Core, Via::Two, false, false, true);
	return pipeline.add<F>(ArvexKIRO2_ZCHIP, Via::One, false, false, true).add<EA>(ArvexKIRO2_MCHIP).add<R>();
}

BootloaderPipeline ZelkTolvan(const std::vector<VersionReport>& reports, bool ethernet) {
	const VersionReport* zchip = named(reports, "ZCHIP");
	const VersionReport* usbZchip = named(reports, "USB ZCHIP");
	// Firmware after 16.0 on the ZCHIP, or from 14 on the USB ZCHIP of a
	// device that reports no ZCHIP, flashes every chip it reports.
	const bool perReportFirmware =
	    zchip ? zchip->major > 16 || (zchip->major == 16 && zchip->minor != 0) : usbZchip && usbZchip->major >= 14;
	// A reported ZCHIP decides alone: 16.0 fails while 16.1 and 17.0 pass, and at 16.0 a USB ZCHIP
	// at 14 changes nothing. When the test passes without a ZCHIP, the USB ZCHIP was found, so
	// reading its id is sound.
	if (perReportFirmware)
		return perReport(reports, zchip ? zchip->id : usbZchip->id);
	// The transport matters only on this fallback, which also handles an empty report list. The
	// chosen chip is both flashed and started.
	const ChipID image = ethernet ? ZelkTolvan_ZCHIP : ZelkTolvan_USB_ZCHIP;
	return BootloaderPipeline{}.add<F>(image, Via::Zero).add<EA>(image).add<W>(3000ms).add<R>();
}

// Applies no firmware threshold, unlike ZelkTolvan. When both names are reported the ZCHIP starts
// the application; when neither is, the pipeline has no phases at all.
BootloaderPipeline ZelkTolvan2(const std::vector<VersionReport>& reports) {
	const VersionReport* zchip = named(reports, "ZCHIP");
	const VersionReport* usbZchip = named(reports, "USB ZCHIP");
	if (!zchip && !usbZchip)
		return {};
	return perReport(reports, zchip ? zchip->id : usbZchip->id);
}

} // namespace velnor::BootloaderPipelines

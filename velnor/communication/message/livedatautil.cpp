/*
 * Hands out live-data handles from one process-wide atomic counter and converts between double and
 * signed fixed point with 32 fractional bits. A number that cannot be converted raises an error
 * event and gives an empty optional, while a handle wrap raises one and still returns a handle.
 */
#include "velnor/communication/message/livedatautil.h"

#include "velnor/api/eventmanager.h"

#include <atomic>
#include <cmath>

namespace velnor {

namespace {

constexpr uint32_t HandleAfterLast = 0xFFFFFFFF;
constexpr double FractionScale = 4294967296.0; // 2^32
constexpr double IntegerLimit = 2147483648.0;  // 2^31
constexpr double TwoTo63 = 9223372036854775808.0;

void AddError(APIEvent::Type type) {
	EventManager::GetInstance().add(type, APIEvent::Severity::Error);
}

} // namespace

std::atomic<uint32_t> LiveDataUtil::currentHandle{0};

uint32_t LiveDataUtil::getNewHandle() {
	uint32_t current = currentHandle.load();
	uint32_t next;
	// A failed exchange reloads current, so next is worked out afresh and no two callers get the
	// same handle before the wrap: after 0xFFFFFFFE comes 1, skipping 0xFFFFFFFF and 0.
	do
		next = current + 1 == HandleAfterLast ? 1 : current + 1;
	while (!currentHandle.compare_exchange_weak(current, next));
	if (next == 1 && current != 0)
		AddError(APIEvent::Type::LiveDataInvalidHandle);
	return next;
}

double LiveDataUtil::liveDataValueToDouble(const LiveDataValue& value) {
	return static_cast<double>(value.value) / FractionScale;
}

std::optional<LiveDataValue> LiveDataUtil::liveDataDoubleToValue(const double& number) {
	if (number == 0)
		return LiveDataValue{};
	// Written as a negated range test so that NaN, which fails both comparisons, is refused too.
	if (!(number >= -IntegerLimit && number < IntegerLimit)) {
		AddError(APIEvent::Type::FixedPointOverflow);
		return std::nullopt;
	}
	if (std::fabs(number) < 1 / FractionScale) {
		AddError(APIEvent::Type::FixedPointPrecision);
		return std::nullopt;
	}
	// Scaling by a power of two is exact, so is the distance to the floor:
	// rounding the whole number at once keeps a carry out of the fraction
	// (0.99999999999 is 1.0, not 0.0).
	const double scaled = number * FractionScale;
	double rounded = std::floor(scaled);
	// Halves go up: -1.5 units floors to -2 and becomes -1.
	if (scaled - rounded >= 0.5)
		rounded += 1;
	if (rounded >= TwoTo63) {
		AddError(APIEvent::Type::FixedPointOverflow);
		return std::nullopt;
	}
	LiveDataValue value;
	value.value = static_cast<int64_t>(rounded);
	return value;
}

} // namespace velnor

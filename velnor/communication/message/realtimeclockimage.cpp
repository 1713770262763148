/*
 * Converts between a system clock time and the device's 8-byte clock image. Encode splits the time
 * with gmtime_r and stores each field as a plain binary byte; Decode checks the fields and joins
 * them again with timegm. The image holds whole seconds, so a fraction of a second is lost on the
 * way.
 */
#include "velnor/communication/message/realtimeclockimage.h"

#include <ctime>

namespace velnor {

namespace {

constexpr int FirstYear = 2000;
constexpr int LastYear = 2099;

bool isLeapYear(int year) {
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must be 1 to 12; Decode tests the month before its condition
// gets to this call.
int daysInMonth(int year, int month) {
	static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

std::optional<std::array<uint8_t, RealTimeClockImage::Size>>
RealTimeClockImage::Encode(std::chrono::system_clock::time_point time) {
	const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
	const auto asTimeT = static_cast<std::time_t>(seconds);
	std::tm calendar{};
	// The comparison catches a time_t too narrow for the value, which would otherwise turn into
	// another date.
	if (asTimeT != seconds || !gmtime_r(&asTimeT, &calendar))
		return std::nullopt;
	const int year = calendar.tm_year + 1900;
	if (year < FirstYear || year > LastYear)
		return std::nullopt;
	// tm_wday and tm_mon count from 0, the image from 1: Saturday, 1 January 2000 gives weekday 7,
	// day 1, month 1, year 0.
	return std::array<uint8_t, Size>{0,
	                                 static_cast<uint8_t>(calendar.tm_sec),
	                                 static_cast<uint8_t>(calendar.tm_min),
	                                 static_cast<uint8_t>(calendar.tm_hour),
	                                 static_cast<uint8_t>(calendar.tm_wday + 1),
	                                 static_cast<uint8_t>(calendar.tm_mday),
	                                 static_cast<uint8_t>(calendar.tm_mon + 1),
	                                 static_cast<uint8_t>(year - FirstYear)};
}

std::optional<std::chrono::system_clock::time_point> RealTimeClockImage::Decode(std::span<const uint8_t> image) {
	if (image.size() != Size)
		return std::nullopt;
	const int second = image[1];
	const int minute = image[2];
	const int hour = image[3];
	const int day = image[5];
	const int month = image[6];
	// The byte can give years up to 2255; the range check below refuses those after 2099.
	const int year = FirstYear + image[7];
	// timegm would carry an out-of-range field into the next one: 60 seconds
	// into a minute, February 30 into March.
	if (second > 59 || minute > 59 || hour > 23 || month < 1 || month > 12 || year > LastYear || day < 1 ||
	    day > daysInMonth(year, month))
		return std::nullopt;
	// The weekday stays 0, which does no harm: timegm ignores it and works from the date.
	std::tm calendar{};
	calendar.tm_sec = second;
	calendar.tm_min = minute;
	calendar.tm_hour = hour;
	calendar.tm_mday = day;
	calendar.tm_mon = month - 1;
	calendar.tm_year = year - 1900;
	return std::chrono::system_clock::from_time_t(timegm(&calendar));
}

} // namespace velnor

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velnor {

// The entries of one directory, read once when made, in the order the
// directory gives them and without "." and "..". A directory that cannot be
// opened has no entries.
class Directory {
public:
	struct Listing {
		std::string name;
		// As the file system reports it (DT_LNK, DT_DIR, ...).
		uint8_t type;
	};

	explicit Directory(const std::string& path);

	const std::vector<Listing>& listing() const { return entries; }

private:
	std::vector<Listing> entries;
};

} // namespace velnor

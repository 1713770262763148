/*
 * Reads a directory in one pass, copying each name out because readdir may overwrite its entry on
 * the next call.
 */
#include "velnor/platform/posix/directory.h"

#include <dirent.h>
#include <string_view>

namespace velnor {

Directory::Directory(const std::string& path) {
	DIR* opened = ::opendir(path.c_str());
	if (opened == nullptr)
		return;
	while (const dirent* entry = ::readdir(opened)) {
		const std::string_view name = entry->d_name;
		if (name == "." || name == "..")
			continue;
		entries.push_back({std::string(name), entry->d_type});
	}
	::closedir(opened);
}

} // namespace velnor

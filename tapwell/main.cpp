/*
 * Answers "--version" with one line; other arguments print nothing and exit 0.
 */
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
	for (int i = 0; i < argc; ++i) {
		if (std::string_view(argv[i]) == "--version") {
			std::cout << "tapwell version 26.2.1\n";
			return 0;
		}
	}
	return 0;
}

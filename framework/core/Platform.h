#pragma once
// What the framework needs of the operating system, in one place.
//
// The product's data folder lives under the per-user data base folder of the XDG base
// directory rules: "$XDG_DATA_HOME/<vendor>/<product>", with XDG_DATA_HOME defaulting to
// "~/.local/share". Tests point XDG_DATA_HOME at a temporary folder.

#include <string>

namespace Halvern {

// The base folder under which vendors keep their per-user application data
// ($XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share). No trailing "/".
std::string applicationSupportFolder();

// applicationSupportFolder() + "/" + vendor + "/" + product.
std::string productDataFolder(const std::string& vendor, const std::string& product);

} // namespace Halvern

// The systemd unit of the service: where it lives, what it holds, and how it is written so that
// a failed write leaves no half-written unit behind.
#pragma once

#include <string>
#include <vector>

namespace quelda {

inline constexpr char kUnitName[] = "vondrel.service";

// $VONDREL_UNIT_DIR when set, else /etc/systemd/system.
std::string UnitFolder();
std::string UnitPath();

// The words of a command line separated by blanks (the service program and its account).
std::vector<std::string> CommandWords(const std::string& command);

// The unit's text: ExecStart runs the words, each quoted for systemd; Environment keeps the
// store and the runtime folder of the installing program, so that the service reads the
// configuration that was edited and shares its events.
std::string UnitText(const std::vector<std::string>& words, const std::vector<std::string>& environment);

// Writes the unit beside its final name and renames it into place (0644: it holds no secret);
// false when any step fails, and the temporary file is gone then.
bool WriteUnitFile(const std::string& path, const std::string& text);

// The environment entries the unit passes on ("NAME=value").
std::vector<std::string> ServiceEnvironment();

}  // namespace quelda

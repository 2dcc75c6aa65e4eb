// The temporary file names of a run and their removal.
#include "dynamic/cgi_temp_files.h"

#include "platform/win32/files.h"
#include "platform/win32/runtime_dir.h"

namespace dynamic {

CgiTempNames MakeCgiTempNames(const std::string& folder, const std::string& profile, int slot) {
  const std::string n = std::to_string(slot);
  const bool plain = profile == "default";
  const std::string p = plain ? std::string() : profile + ".";
  CgiTempNames names;
  names.input = folder + "/" + p + "stdin." + n;
  names.written = folder + "/" + p + "1." + n;
  names.output = folder + "/" + p + "stdout." + n;
  names.reading = folder + "/." + p + "cgitmp." + n;
  names.errors = folder + "/" + p + "err." + n;
  return names;
}

std::optional<std::string> GetCgiTempDir() { return win32::PrivateTempDirectory(); }

void RemoveTempFile(const std::string& name) {
  if (DeleteFile(name.c_str()) || GetLastError() != ERROR_SHARING_VIOLATION) return;
  // A process the program left behind still has the file as its output: a handle of ours that
  // shares deleting lets the name go all the same (the process writes on into nothing).
  HANDLE held = CreateFile(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DeleteFile(name.c_str());
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
}

CgiTempFiles::CgiTempFiles(CgiTempNames names) : names_(std::move(names)) { RemoveAll(); }

CgiTempFiles::~CgiTempFiles() { RemoveAll(); }

void CgiTempFiles::RemoveAll() {
  for (const std::string* name :
       {&names_.input, &names_.written, &names_.output, &names_.reading, &names_.errors}) {
    if (!name->empty()) RemoveTempFile(*name);
  }
}

}  // namespace dynamic

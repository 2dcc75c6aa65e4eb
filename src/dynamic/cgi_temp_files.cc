// The temporary files of a run: their names, their removal and their reading.
#include "dynamic/cgi_temp_files.h"

#include <algorithm>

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

// The folder as found when it was made or last checked: looking at it again for every run would
// cost each start a mkdir and an lstat. Should it have been removed since, the first removal of a
// run finds no folder and makes it again.
std::optional<std::string> GetCgiTempDir() { return win32::KnownPrivateTempDirectory(); }

namespace {

// A run's file in the private folder, ours alone: no other process is asked, and a missing
// folder reads as a missing file, which spares a look at the folder for every name that is
// simply not there. Only a handle of ours can refuse it, and another handle would not help.
void RemoveOwnTempFile(const std::string& name) { win32::DeleteFileOfOurs(name.c_str()); }

}  // namespace

DWORD RemoveTempFile(const std::string& name) {
  if (DeleteFile(name.c_str())) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION) return error;
  // A process the program left behind still has the file as its output: a handle of ours that
  // shares deleting lets the name go all the same (the process writes on into nothing).
  HANDLE held = CreateFile(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD removed = DeleteFile(name.c_str()) ? ERROR_SUCCESS : GetLastError();
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return removed;
}

CgiTempFiles::CgiTempFiles(CgiTempNames names) : names_(std::move(names)) {
  // No folder: it was removed since it was last seen; made again, it holds nothing to remove.
  // The first name tells; the others need not ask again.
  if (RemoveTempFile(names_.input) == ERROR_PATH_NOT_FOUND) {
    win32::PrivateTempDirectory();
    return;
  }
  for (const std::string* name : {&names_.written, &names_.output, &names_.reading, &names_.errors})
    RemoveOwnTempFile(*name);
}

CgiTempFiles::~CgiTempFiles() { RemoveAll(); }

void CgiTempFiles::RemoveAll() {
  for (const std::string* name :
       {&names_.input, &names_.written, &names_.output, &names_.reading, &names_.errors}) {
    if (!name->empty()) RemoveOwnTempFile(*name);
  }
}

bool ReadWhole(HANDLE file, std::int64_t size, std::string& out) {
  out.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
  std::size_t done = 0;
  bool ok = true;
  while (done < out.size()) {
    DWORD read = 0;
    if (!ReadFile(file, out.data() + done, static_cast<DWORD>(out.size() - done), &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    done += read;
  }
  out.resize(done);
  return ok;
}

}  // namespace dynamic

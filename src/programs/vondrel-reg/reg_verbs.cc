// The verbs of vondrel-reg. Output follows the usual reg layout: the key's full path, then one
// line "    Name    REG_SZ    data" per value, a blank line, then the subkeys' paths.
#include "reg_verbs.h"

#include <string>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/registry_transfer.h"
#include "terminal_text.h"

namespace vondrelreg {
namespace {

// Carries out one parsed command against the registry and turns the outcome into text and an exit
// code. RunVerb builds a Runner over the caller's three streams and calls the method for the verb.
// Those methods lean on free helpers that read subkeys and values into vectors and hand back a
// Win32 error code, where ERROR_SUCCESS is zero, so "if (err)" means failure. Runner::Fail turns
// such a code into one ERROR line and exit code 1. Questions come after the checks that can fail
// cheaply and before anything is overwritten or deleted.
constexpr REGSAM kReadWrite = 0x2001F;
// Only printed paths carry this root. The registry calls get the HKEY_LOCAL_MACHINE handle and a
// path without it.
constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";

// One value as read by Values: data holds the raw stored bytes, whose meaning depends on type. An
// empty name is the key's default value, printed as "(Default)".
struct Entry {
  std::string name;
  DWORD type = 0;
  std::string data;
};

// Closes the handle when it goes out of scope.
struct OpenKey {
  // Null means nothing to close. Copying is deleted because two copies would close the same handle
  // twice.
  HKEY handle = nullptr;
  OpenKey() = default;
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

// Query also passes ERROR_FILE_NOT_FOUND here itself when a search matches nothing, so the wording
// covers both keys and values.
std::string ErrorText(LONG code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "The system was unable to find the specified registry key or value.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_BADDB:
      return "The registry store cannot be used: " + registry::StoreProblem();
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk.";
    default:
      return "The registry call failed with code " + std::to_string(code) + ".";
  }
}

// Runs a single command. It borrows the streams and never closes them, and it looks up the
// terminal's character set once, in the constructor, so the whole output is converted the same
// way.
class Runner {
 public:
  Runner(std::FILE* in, std::FILE* out, std::FILE* err)
      : in_(in), out_(out), err_(err), utf8Terminal_(TerminalIsUtf8()) {}

  int Query(const Options& o);
  int Add(const Options& o);
  int Delete(const Options& o);
  int Export(const Options& o);
  int Import(const Options& o);

 private:
  // Returns the exit code so that a caller can write "return Fail(...)". Call it once per failure:
  // a caller that gets 1 back from QueryTree must not report again.
  int Fail(const std::string& text) {
    std::fprintf(err_, "ERROR: %s\n", text.c_str());
    return 1;
  }
  int Fail(LONG code) { return Fail(ErrorText(code)); }
  int Done() {
    std::fputs("The operation completed successfully.\n", out_);
    return 0;
  }
  // Writes by size rather than as a C string, so a NUL byte inside a value's data does not cut the
  // line short.
  void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }
  bool Ask(const std::string& question);
  void PrintValue(const Entry& e);
  int QueryTree(HKEY key, const std::string& shown, const Options& o, int* matches);

  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  bool utf8Terminal_;
};

// Overwrites key->handle without closing an earlier one, so pass a freshly declared OpenKey.
LONG Open(HKEY parent, const std::string& path, REGSAM access, OpenKey* key) {
  return RegOpenKeyEx(parent, path.c_str(), 0, access, &key->handle);
}

// Collects all names before the caller acts on them, so later deletions cannot shift the
// enumeration index. Names are appended; the vector is not cleared.
LONG SubkeyNames(HKEY key, std::vector<std::string>* names) {
  std::vector<char> buf(256);
  for (DWORD i = 0;; ++i) {
    DWORD size = static_cast<DWORD>(buf.size());
    const LONG err = RegEnumKeyEx(key, i, buf.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (err == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (err == ERROR_MORE_DATA) {
      buf.resize(buf.size() * 4);
      // Cancels the loop's ++i so the same subkey is asked for again with the larger buffer. At
      // index 0 the unsigned value wraps round and the increment brings it back to 0.
      --i;
      continue;
    }
    if (err != ERROR_SUCCESS) return err;
    names->emplace_back(buf.data(), size);
  }
}

// Appends the key's values with their raw bytes. The two buffers are kept between values and only
// grow, so a large value costs one retry and later ones of that size fit at once.
LONG Values(HKEY key, std::vector<Entry>* values) {
  std::vector<char> name(256);
  std::string data;
  // The index moves on only after a value has been stored; a retry with larger buffers must ask
  // for the same value.
  for (DWORD i = 0;;) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG err = RegEnumValue(key, i, name.data(), &nameSize, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &dataSize);
    if (err == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (err == ERROR_MORE_DATA) {
      // Either the name or the data did not fit: grow whichever is short and ask again.
      if (nameSize >= name.size()) name.resize(name.size() * 4);
      if (dataSize > data.size()) data.resize(dataSize);
      continue;
    }
    if (err != ERROR_SUCCESS) return err;
    // Cuts name and data to the sizes the call returned, since the shared buffers may still hold
    // the tail of a longer earlier value.
    values->push_back(Entry{std::string(name.data(), nameSize), type, data.substr(0, dataSize)});
    ++i;
  }
}

// "HKEY_LOCAL_MACHINE\..." with each name spelled as stored (names compare without case).
std::string Shown(const std::string& path) {
  // Walks down from the root, listing each parent's subkeys to find the stored spelling. With a
  // stored key "Software\Abc", the input "SOFTWARE\abc" is shown as
  // "HKEY_LOCAL_MACHINE\Software\Abc".
  std::string shown = kRoot;
  const auto names = registry::SplitKeyPath(path);
  // A path that cannot be split is still shown, just as it was given.
  if (!names) return shown + "\\" + path;
  std::string at;
  for (const std::string& name : *names) {
    // The typed spelling stays when the parent cannot be opened or listed, or has no such subkey.
    // The result is for display, so this is no error.
    std::string spelled = name;
    OpenKey parent;
    std::vector<std::string> subkeys;
    if (Open(HKEY_LOCAL_MACHINE, at, KEY_ENUMERATE_SUB_KEYS, &parent) == ERROR_SUCCESS &&
        SubkeyNames(parent.handle, &subkeys) == ERROR_SUCCESS) {
      for (const std::string& s : subkeys) {
        if (registry::NamesEqual(s, name)) spelled = s;
      }
    }
    // The next round opens this path as the parent; on the first round it is empty and the root
    // itself is opened.
    at += (at.empty() ? "" : "\\") + spelled;
    shown += "\\" + spelled;
  }
  return shown;
}

// Deletes depth first, because RegDeleteKey refuses a key that still has subkeys. The first error
// stops the walk, and subkeys removed before it stay removed.
LONG DeleteTree(const std::string& path) {
  std::vector<std::string> subkeys;
  {
    // The inner block closes this handle before the recursion, so no key is held open while it or
    // its subkeys are being deleted.
    OpenKey key;
    if (const LONG err = Open(HKEY_LOCAL_MACHINE, path, KEY_READ, &key)) return err;
    if (const LONG err = SubkeyNames(key.handle, &subkeys)) return err;
  }
  for (const std::string& sub : subkeys) {
    if (const LONG err = DeleteTree(path + "\\" + sub)) return err;
  }
  return RegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str());
}

// Anything but a first character of y or Y counts as no, including an empty line, a leading blank
// and the end of input.
bool Runner::Ask(const std::string& question) {
  std::fprintf(out_, "%s (Yes/No)? ", question.c_str());
  // The question has no line end, so without the flush it could stay in the buffer while the
  // program waits for the answer.
  std::fflush(out_);
  char line[64];
  if (std::fgets(line, sizeof line, in_) == nullptr) {
    std::fputc('\n', out_);  // no answer: end the question's line
    return false;
  }
  return line[0] == 'y' || line[0] == 'Y';
}

void Runner::PrintValue(const Entry& e) {
  std::string data = FormatData(e.type, e.data);
  // Only REG_SZ holds text that may need converting; the other types keep what FormatData made of
  // them.
  if (e.type == REG_SZ) data = TextForTerminal(data, utf8Terminal_);
  Print("    " + (e.name.empty() ? std::string("(Default)") : e.name) + "    " +
        TypeName(e.type) + "    " + data + "\n");
}

// Prints a key before its subkeys and adds to *matches on the way down. A failure at any depth
// prints its error there and ends the whole walk, but the output already written stays.
int Runner::QueryTree(HKEY key, const std::string& shown, const Options& o, int* matches) {
  std::vector<Entry> values;
  std::vector<std::string> subkeys;
  // Both lists are read before the key's first line is printed, so a key that cannot be read
  // leaves no half-printed block.
  if (const LONG err = Values(key, &values)) return Fail(err);
  if (const LONG err = SubkeyNames(key, &subkeys)) return Fail(err);
  std::vector<Entry> shownValues;
  for (Entry& e : values) {
    if (!o.hasValue || registry::NamesEqual(e.name, o.valueName)) shownValues.push_back(e);
  }
  // Without a value name each key is printed, even one with no values; with a name, only keys that
  // hold it are.
  if (!o.hasValue || !shownValues.empty()) {
    Print(shown + "\n");
    for (const Entry& e : shownValues) PrintValue(e);
    Print("\n");
    *matches += static_cast<int>(shownValues.size());
  }
  for (const std::string& sub : subkeys) {
    OpenKey child;
    if (const LONG err = Open(key, sub, KEY_READ, &child)) return Fail(err);
    if (QueryTree(child.handle, shown + "\\" + sub, o, matches) != 0) return 1;
  }
  return 0;
}

int Runner::Query(const Options& o) {
  OpenKey key;
  if (const LONG err = Open(HKEY_LOCAL_MACHINE, o.keyPath, KEY_READ, &key)) return Fail(err);
  const std::string shown = Shown(o.keyPath);
  if (o.recurse) {
    Print("\n");
    int matches = 0;
    if (QueryTree(key.handle, shown, o, &matches) != 0) return 1;
    // The summary and the not-found error belong to a search by value name. With no match, "0
    // match(es) found." goes to out, the error follows on err, and the exit code is 1.
    if (!o.hasValue) return 0;
    Print("End of search: " + std::to_string(matches) + " match(es) found.\n");
    return matches > 0 ? 0 : Fail(ERROR_FILE_NOT_FOUND);
  }
  std::vector<Entry> values;
  if (const LONG err = Values(key.handle, &values)) return Fail(err);
  if (o.hasValue) {
    for (const Entry& e : values) {
      if (!registry::NamesEqual(e.name, o.valueName)) continue;
      Print("\n" + shown + "\n");
      PrintValue(e);
      Print("\n");
      return 0;
    }
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  std::vector<std::string> subkeys;
  if (const LONG err = SubkeyNames(key.handle, &subkeys)) return Fail(err);
  Print("\n");
  // A key without values gets no block of its own here, unlike in the recursive listing; only its
  // subkeys' paths follow.
  if (!values.empty()) {
    Print(shown + "\n");
    for (const Entry& e : values) PrintValue(e);
    Print("\n");
  }
  for (const std::string& sub : subkeys) Print(shown + "\\" + sub + "\n");
  return 0;
}

int Runner::Add(const Options& o) {
  std::string bytes;
  std::string error;
  // A REG_DWORD needs a number to encode, so missing data becomes "0"; for other types it is an
  // empty text.
  const std::string data = o.hasData ? o.data : (o.type == REG_DWORD ? "0" : "");
  // Encoding comes before RegCreateKeyEx so that bad data is refused without leaving a new, empty
  // key behind.
  if (o.hasValue && !EncodeData(o.type, data, &bytes, &error)) return Fail(error);
  OpenKey key;
  DWORD disposition = 0;
  // Opens the key if it exists and creates it otherwise, so adding an existing key without a value
  // name also succeeds.
  if (const LONG err = RegCreateKeyEx(HKEY_LOCAL_MACHINE, o.keyPath.c_str(), 0, "", 0, kReadWrite,
                                      nullptr, &key.handle, &disposition)) {
    return Fail(err);
  }
  if (!o.hasValue) return Done();
  DWORD size = 0;
  // Asks for the size alone, with no data buffer, since only the value's presence matters.
  const bool exists =
      RegQueryValueEx(key.handle, o.valueName.c_str(), nullptr, nullptr, nullptr, &size) ==
      ERROR_SUCCESS;
  const std::string name = o.valueName.empty() ? "(Default)" : o.valueName;
  if (exists && !o.force && !Ask("Value " + name + " exists, overwrite")) {
    return Fail("The operation was cancelled.");
  }
  if (const LONG err = RegSetValueEx(key.handle, o.valueName.c_str(), 0, o.type,
                                     reinterpret_cast<const BYTE*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size()))) {
    return Fail(err);
  }
  return Done();
}

int Runner::Delete(const Options& o) {
  if (o.hasValue) {
    OpenKey key;
    if (const LONG err = Open(HKEY_LOCAL_MACHINE, o.keyPath, kReadWrite, &key)) return Fail(err);
    DWORD size = 0;
    // A missing value is reported before the question, so the user is not asked to confirm
    // deleting something that is not there.
    if (const LONG err =
            RegQueryValueEx(key.handle, o.valueName.c_str(), nullptr, nullptr, nullptr, &size)) {
      return Fail(err);
    }
    const std::string name = o.valueName.empty() ? "(Default)" : o.valueName;
    if (!o.force && !Ask("Delete the registry value " + name)) {
      return Fail("The operation was cancelled.");
    }
    if (const LONG err = RegDeleteValue(key.handle, o.valueName.c_str())) return Fail(err);
    return Done();
  }
  {
    // Opened only to report a missing key or refused access before asking; the block closes it
    // again before DeleteTree runs.
    OpenKey key;
    if (const LONG err = Open(HKEY_LOCAL_MACHINE, o.keyPath, kReadWrite, &key)) return Fail(err);
  }
  if (!o.force && !Ask("Permanently delete the registry key " + Shown(o.keyPath))) {
    return Fail("The operation was cancelled.");
  }
  if (const LONG err = DeleteTree(o.keyPath)) return Fail(err);
  return Done();
}

int Runner::Export(const Options& o) {
  if (std::FILE* existing = std::fopen(o.file.c_str(), "rb")) {
    std::fclose(existing);
    if (!o.overwriteFile && !Ask("File " + o.file + " already exists. Overwrite")) {
      return Fail("The operation was cancelled.");
    }
  }
  std::string text;
  // The text is complete before the file is opened, because "wb" empties it: a failed export
  // leaves an existing file as it was. A null path is passed when no key was given.
  if (const LONG err = registry::ExportStore(o.hasKey ? o.keyPath.c_str() : nullptr, &text)) {
    return Fail(err);
  }
  std::FILE* f = std::fopen(o.file.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only at fclose, so its result counts too. It stands before
  // "&& ok" so that the file is closed even after a short write.
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) return Fail("Cannot write " + o.file + ".");
  return Done();
}

int Runner::Import(const Options& o) {
  std::FILE* f = std::fopen(o.file.c_str(), "rb");
  if (f == nullptr) return Fail("Cannot read " + o.file + ".");
  std::string text;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
  // before fclose.
  const bool readOk = std::ferror(f) == 0;
  std::fclose(f);
  if (!readOk) return Fail("Cannot read " + o.file + ".");
  std::string problem;
  const LONG err = registry::ImportStore(text, &problem);
  if (err == ERROR_SUCCESS) return Done();
  if (err == ERROR_BADDB && problem.rfind("line ", 0) == 0) return Fail(o.file + ": " + problem);
  if (err == ERROR_BADDB) return Fail(err);
  return Fail(problem.empty() ? ErrorText(err) : ErrorText(err) + " (" + problem + ")");
}

}  // namespace

int RunVerb(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err) {
  Runner runner(in, out, err);
  switch (options.verb) {
    case Verb::kQuery: return runner.Query(options);
    case Verb::kAdd: return runner.Add(options);
    case Verb::kDelete: return runner.Delete(options);
    case Verb::kExport: return runner.Export(options);
    case Verb::kImport: return runner.Import(options);
    // Help leaves the switch and prints the usage on out with exit code 0.
    case Verb::kHelp: break;
  }
  std::fputs(kUsage, out);
  return 0;
}

}  // namespace vondrelreg

// An #exec of a page with includes.
#include "dynamic/ssi_exec.h"

#include <optional>

#include "dynamic/cgi_command.h"
#include "dynamic/cgi_environment.h"
#include "dynamic/cgi_request_variables.h"
#include "dynamic/cgi_run.h"
#include "dynamic/cgi_temp_files.h"
#include "dynamic/cgi_texts.h"
#include "dynamic/process_runner.h"
#include "dynamic/prog_associations.h"
#include "dynamic/ssi_directives.h"
#include "dynamic/ssi_exec_command.h"
#include "dynamic/ssi_lines.h"
#include "http_text/extension.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "server/answer.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/request.h"

namespace dynamic {
namespace {

// Runs the program an #exec names and brings its output into the page. RunSsiExec first takes the
// command apart into URL, file, working folder and query, then picks a program association, fills
// a CgiRun with command and environment, and starts it. Output reaches the page either during the
// run, when only its byte count comes back, or afterwards through ProduceOutput and the caller's
// callback. The steps that take the command apart change it in place, so their order matters.
constexpr DWORD kOutputLineMax = 2047;

// The root folder keeps its slash: "/a.shtml" gives "/", "/x/a.shtml" gives "/x", and a path
// without a slash gives an empty folder.
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// Starts from the request's own variables and overrides those that must describe the page: the
// program sees GET and the page's URL whatever the client's request was. The times use the format
// in force in the page at this point.
CgiVariables PageVariables(server::Request& r, const SsiExecPage& page, const std::string& query) {
  CgiVariables v = RequestVariables(r);
  v.method = "GET";
  v.requestUri = page.url;
  v.query = query;
  const std::size_t slash = page.path.rfind('/');
  const std::string name = slash == std::string::npos ? std::string() : page.path.substr(slash + 1);
  v.page = CgiVariables::Page{FormatSsiTime(page.timeFormat, r.now, false),
                              FormatSsiTime(page.timeFormat, r.now, true),
                              FormatSsiTime(page.timeFormat, page.modified, false),
                              name.empty() ? "(no name)" : name, page.url};
  return v;
}

// A cgi's finished output: its header block (up to a line "\n" or "\r\n") is dropped, except a
// Location line, which becomes a link to its value.
void ProduceOutput(HANDLE file, bool cgi, const std::function<bool(std::string_view)>& produce) {
  FileLines lines(file, kOutputLineMax);
  // The output of an #exec cmd has no header block, so its first line already belongs to the page.
  bool inHeader = cgi;
  for (std::string line; lines.Next(&line);) {
    if (inHeader) {
      if (line == "\n" || line == "\r\n") {
        inHeader = false;
        continue;
      }
      const std::size_t location = line.find("Location:");
      // The second test keeps headers such as "Content-Location:" from being taken for a redirect.
      // A header line that is no Location is skipped here.
      if (location == std::string::npos || line.find("-Location:") != std::string::npos) continue;
      // 9 is the length of "Location:"; the blanks after it are skipped too.
      std::size_t from = location + 9;
      while (from < line.size() && line[from] == ' ') ++from;
      std::string value = line.substr(from);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      line = "<A HREF=\"" + value + "\">" + value + "</A>";
    }
    if (!produce(line)) return;
  }
}

// The row that runs an extension's library itself.
bool IsIsapiRow(const ProgRow& row, std::string_view extension) {
  return row.RunsItself() && (extension == "dll" || extension == "DLL");
}

}  // namespace

// Each early return before the program starts hands back the default result, so the page gets
// neither output nor the directive's text and goes on with its next part.
SsiExecResult RunSsiExec(server::Request& r, const SsiExecPage& page, std::string command,
                         bool cgi, std::string* query,
                         const std::function<bool(std::string_view)>& produce) {
  SsiExecResult result;
  const shell::Settings& s = r.settings;
  server::ClientConnection& c = r.conn;
  if (!s.CgiOn) return result;
  c.dynamic.SsiCgiExec = cgi ? 1 : 0;
  const UrlToFile fileOf = [&r](std::string_view url) { return server::FileOfUrl(r, url); };

  // The command as it will run, then the program's URL and file: an extension's URL ends with
  // its library, the path after it is PATH_INFO.
  for (std::size_t at = 0; (at = command.find("\\\"", at)) != std::string::npos;) command.erase(at, 1);
  // This comes before the URL is built because it cuts the command after ".dll"; otherwise the
  // extra path would count as part of the program's URL.
  const DllPathInfo dll = SsiDllPathInfo(command, fileOf);
  // The URL is taken while the command still has its folder, which SsiCgiWorkFolder below may
  // strip.
  const std::string url = SsiCommandUrl(command, page.url);
  const std::string file = fileOf(url);
  const std::string pageFolder = FolderOf(page.path);
  std::string folder = pageFolder;
  if (cgi) {
    folder = SsiCgiWorkFolder(command, pageFolder, RequestVariables(r).documentRoot, fileOf);
    // The caller's query is replaced only when the command has a '?'. Without one the program gets
    // the query the page had before.
    if (std::optional<std::string> q = SsiQueryToArgs(command)) *query = std::move(*q);
  }

  // Cleared before the run because it is read again after spawnProcess, where a value left from an
  // earlier run would end the page.
  c.dynamic.Aborted = 0;
  CgiRun run(r, "SSI");
  if (s.SingleCGI) run.execLock.Enter();
  run.ShowStatus(texts::kSsiProcessing);
  const std::optional<std::string> tempDir = GetCgiTempDir();
  if (!tempDir) return result;
  run.files.emplace(MakeCgiTempNames(*tempDir, s.ProfileName, r.slot));
  run.extension = http_text::GetUrlExtension(SsiCommandWord(command), server::AssociatedExtensions(s));
  // A command word without an extension is looked up as "exe", so it too needs an association that
  // permits it.
  if (run.extension.empty()) run.extension = "exe";

  // Only what an association lets run under a CGI alias runs at all.
  const std::optional<int> index = FindProgRow(s, run.extension, true);
  if (!index) return result;
  c.dynamic.ProgIndex = *index;
  const std::optional<ProgRow> row = ProgRowAt(s, *index);
  if (!row) return result;

  run.url = url;
  run.folder = folder.empty() ? "/" : folder;
  run.scriptPath = file;
  // An extension's library (with UseISAPI) is loaded, also for an #exec cmd; its file is
  // PATH_TRANSLATED or SCRIPT_FILENAME, and a cmd's arguments, joined by '+', its query.
  const bool isapi = s.UseISAPI && IsIsapiRow(*row, run.extension);
  std::optional<std::string> isapiQuery;
  if (isapi && !cgi) {
    std::vector<std::string> words = SplitProgramWords(command);
    if (words.empty()) return result;
    std::string args;
    for (std::size_t i = 1; i < words.size(); ++i) args += (i > 1 ? "+" : "") + words[i];
    // Without arguments isapiQuery stays unset and the library gets the page's query. With "x.dll
    // a b" it becomes "a+b".
    if (words.size() > 1) isapiQuery = args;
    run.command.script = file;
    run.command.arguments.assign(words.begin() + 1, words.end());
    run.row = row;
    c.dynamic.PerlIsScript = 0;
  } else if (cgi) {
    std::vector<std::string> words = SplitProgramWords(command);
    if (words.empty()) return result;
    const std::string& script = words.front();
    // SsiCgiWorkFolder leaves either a bare file name, joined to the working folder here, or a
    // full path after "../", which is used as it is.
    run.scriptPath = !script.empty() && script.front() == '/' ? script : run.folder + "/" + script;
    // A row that does not run the file itself names an interpreter; its program text is split into
    // words, so it may carry switches.
    if (!row->RunsItself()) run.command.interpreter = SplitProgramWords(row->program);
    run.command.arguments.assign(words.begin() + 1, words.end());
    run.row = row;
    c.dynamic.PerlIsScript =
        (row->attrs & (kProgShebang | kProgCheckExe)) != 0 && IsPerlIsShebang(run.scriptPath) ? 1 : 0;
  } else {
    // The shell takes the whole command as one string after "-c", so the command is not split into
    // words here and run.row stays unset.
    run.command.interpreter = {"/bin/sh", "-c"};
    run.scriptPath = file;
    c.dynamic.PerlIsScript = 0;
  }
  // An #exec cgi passes only the script's path, with its words kept apart in the arguments. An
  // #exec cmd passes the full text, preceded by the association's program unless the row runs the
  // file itself. The library case of a cmd set its script above.
  if (!isapi || cgi)
    run.command.script = cgi ? run.scriptPath : row->RunsItself() ? command : row->program + " " + command;

  const bool streaming = !s.WaitSSIFin;
  run.nph = streaming;
  run.requestTime = streaming && cgi ? win32::CurrentUnixTime() : 0;
  // Built after the command's query was taken over, so the program sees the new query and not the
  // page's earlier one.
  CgiVariables v = PageVariables(r, page, *query);
  v.extension = run.extension;
  v.scriptName = url;
  v.scriptFilename = file;
  v.pathInfo = dll.pathInfo;
  v.pathTranslated = dll.pathTranslated;
  if (isapi) {
    ((row->attrs & kProgPathTranslated) != 0 ? v.pathTranslated : v.scriptFilename) = run.scriptPath;
    if (isapiQuery) v.query = *isapiQuery;
  }
  v.phpAuth = row->program.find("php") != std::string::npos || row->program.find("PHP") != std::string::npos;
  // The environment is made from v as it stands here, so each change to v has to come before this
  // line.
  run.environment = BuildCgiEnvironment(v, CgiBaseEnvironment());
  spawnProcess(run);

  // An extension's finished output went into the page through the ISAPI runner already.
  if (streaming || isapi || c.dynamic.Aborted) {
    result.streamed = run.pageBytes;
    result.sendFailed = run.sendFailed || c.dynamic.Aborted != 0;
    return result;
  }
  // The finished output: "stdout" when the program made it, else what it wrote.
  const CgiTempNames& names = run.names();
  // The choice depends on whether the file exists, not on its size: an empty "stdout" file still
  // wins.
  const std::string& output =
      GetFileAttributes(names.output.c_str()) != INVALID_FILE_ATTRIBUTES ? names.output : names.written;
  HANDLE handle = CreateFile(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.sendDirective = true;
    return result;
  }
  // FileLines only borrows the handle, so it is closed here, also when produce stopped the reading
  // early.
  ProduceOutput(handle, cgi, produce);
  CloseHandle(handle);
  return result;
}

}  // namespace dynamic

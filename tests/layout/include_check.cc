// Checks the include edges of the build against its link edges, and both against the allowed
// dependency graph. Includes are written from src/ ("server/request.h"), so an include folder
// stops nothing: a file may name any header of the tree. This program reads the targets as the
// build declares them (the manifest written by tests/layout/CMakeLists.txt) and fails when
//   - a file includes a header of a library that its target does not link, directly or through
//     what the linked libraries pass on (PUBLIC and INTERFACE links, never a PRIVATE one);
//   - a target of src/ links, or a file of src/ includes, a unit that the allowed graph
//     (allowed_graph.txt) does not give it, or a unit that has no row there.
//
// usage: include_check <manifest> <project root> <allowed graph>
//
// Manifest lines, tab-separated; relative paths are taken from the project root:
//   target <name> <type> <folder>   a target, its CMake type and the folder that declares it
//   file <name> <path>              a source of the target, or a header of its header set
//   link <name> <item>              LINK_LIBRARIES: what the target's own files build against
//   uses <name> <item>              INTERFACE_LINK_LIBRARIES: what it passes on to its users
//
// Which target a header belongs to: the targets that list it, and the targets of its folder
// that list no header (a library owns the headers of its folder; a header-only target owns the
// headers it lists). The folder is the deepest one above the header that declares a target.
// Only headers of src/ are checked: the tests' own fixtures are theirs to share.
// A unit of the graph is a folder under src/ ("." for src/ itself), or a header-only target by
// its name; tests may link what they need and are held only to their links.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Target {
  std::string type;
  fs::path folder;
  std::vector<fs::path> files;
  bool listsHeaders = false;
  std::vector<std::string> links;  // LINK_LIBRARIES
  std::vector<std::string> uses;   // INTERFACE_LINK_LIBRARIES, PRIVATE ones left out
  std::vector<std::string> linksOnly;  // INTERFACE_LINK_LIBRARIES that are link-only
};

using Targets = std::map<std::string, Target>;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool IsHeader(const fs::path& path) { return path.extension() == ".h"; }

// A link item as the manifest has it: a target name, a generator expression or a path.
// $<LINK_ONLY:x> is x linked without its headers; other expressions and CMake's own
// "::@" markers name no target of ours.
std::optional<std::string> LinkOnlyItem(const std::string& item) {
  const std::string prefix = "$<LINK_ONLY:";
  if (item.rfind(prefix, 0) == 0 && item.back() == '>') {
    return item.substr(prefix.size(), item.size() - prefix.size() - 1);
  }
  return std::nullopt;
}

std::optional<Targets> ReadManifest(const fs::path& manifest, const fs::path& root) {
  std::ifstream in(manifest);
  if (!in) {
    std::cerr << "include_check: cannot read " << manifest << "\n";
    return std::nullopt;
  }
  Targets targets;
  auto absolute = [&root](const std::string& path) {
    fs::path p(path);
    return (p.is_absolute() ? p : root / p).lexically_normal();
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "target" && f.size() == 4) {
      targets[f[1]].type = f[2];
      targets[f[1]].folder = absolute(f[3]);
    } else if (f[0] == "file" && f.size() == 3) {
      fs::path path = absolute(f[2]);
      targets[f[1]].files.push_back(path);
      if (IsHeader(path)) targets[f[1]].listsHeaders = true;
    } else if (f[0] == "link" && f.size() == 3) {
      targets[f[1]].links.push_back(LinkOnlyItem(f[2]).value_or(f[2]));
    } else if (f[0] == "uses" && f.size() == 3) {
      if (std::optional<std::string> only = LinkOnlyItem(f[2])) {
        targets[f[1]].linksOnly.push_back(*only);
      } else {
        targets[f[1]].uses.push_back(f[2]);
      }
    } else {
      std::cerr << "include_check: bad manifest line: " << line << "\n";
      return std::nullopt;
    }
  }
  return targets;
}

// The targets whose headers the files of `name` may include: itself, what it links, and what
// those pass on, transitively.
// A header-only target's files build against what it passes on.
std::set<std::string> Visible(const Targets& targets, const std::string& name) {
  std::set<std::string> seen = {name};
  std::vector<std::string> work;
  auto add = [&](const std::string& item) {
    if (targets.count(item) != 0 && seen.insert(item).second) work.push_back(item);
  };
  const Target& target = targets.at(name);
  for (const std::string& item : target.type == "INTERFACE_LIBRARY" ? target.uses : target.links) {
    add(item);
  }
  while (!work.empty()) {
    std::string next = work.back();
    work.pop_back();
    for (const std::string& item : targets.at(next).uses) add(item);
  }
  return seen;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

class Ownership {
 public:
  explicit Ownership(const Targets& targets) : targets_(targets) {
    for (const auto& [name, target] : targets) {
      folders_.insert(target.folder);
      for (const fs::path& file : target.files) listed_[file].insert(name);
    }
  }

  // The deepest folder at or above `path`'s folder that declares a target.
  std::optional<fs::path> FolderOf(const fs::path& path) const {
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      if (folders_.count(folder) != 0) return folder;
      if (folder == folder.root_path()) break;
    }
    return std::nullopt;
  }

  std::set<std::string> Owners(const fs::path& path) const {
    std::set<std::string> owners;
    if (auto it = listed_.find(path); it != listed_.end()) owners = it->second;
    if (std::optional<fs::path> folder = FolderOf(path)) {
      for (const auto& [name, target] : targets_) {
        if (target.folder == *folder && !target.listsHeaders) owners.insert(name);
      }
    }
    return owners;
  }

 private:
  const Targets& targets_;
  std::set<fs::path> folders_;
  std::map<fs::path, std::set<std::string>> listed_;
};

// The allowed graph: unit -> the units it may reach. Rows may name a folder pattern ending in
// "/*"; items may be aliases (name = items...).
class AllowedGraph {
 public:
  static std::optional<AllowedGraph> Read(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "include_check: cannot read " << file << "\n";
      return std::nullopt;
    }
    AllowedGraph graph;
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::string head, word;
      if (!(words >> head)) continue;
      std::vector<std::string> items;
      bool alias = false;
      while (words >> word) {
        if (items.empty() && word == "=" && !alias) {
          alias = true;
        } else {
          items.push_back(word);
        }
      }
      if (alias) {
        graph.aliases_[head] = items;
      } else if (head.size() > 1 && head.back() == ':') {
        graph.rows_[head.substr(0, head.size() - 1)] = items;
      } else {
        std::cerr << "include_check: bad row in " << file << ": " << line << "\n";
        return std::nullopt;
      }
    }
    return graph;
  }

  // The row of a unit: its own, else the longest pattern that covers it; null without one.
  const std::vector<std::string>* RowOf(const std::string& unit) const {
    if (auto it = rows_.find(unit); it != rows_.end()) return &it->second;
    const std::vector<std::string>* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [head, items] : rows_) {
      if (head.size() < 2 || head.substr(head.size() - 2) != "/*") continue;
      std::string prefix = head.substr(0, head.size() - 1);
      if (unit.rfind(prefix, 0) == 0 && prefix.size() > bestLength) {
        best = &items;
        bestLength = prefix.size();
      }
    }
    return best;
  }

  bool Allows(const std::vector<std::string>& row, const std::string& to) const {
    std::set<std::string> expanded;
    Expand(row, expanded, 0);
    return expanded.count(to) != 0;
  }

 private:
  void Expand(const std::vector<std::string>& items, std::set<std::string>& out, int depth) const {
    for (const std::string& item : items) {
      auto alias = aliases_.find(item);
      if (alias != aliases_.end() && depth < 8) {
        Expand(alias->second, out, depth + 1);
      } else {
        out.insert(item);
      }
    }
  }

  std::map<std::string, std::vector<std::string>> aliases_;
  std::map<std::string, std::vector<std::string>> rows_;
};

class Checker {
 public:
  Checker(const Targets& targets, const fs::path& root, const AllowedGraph& graph)
      : targets_(targets), root_(root), source_(root / "src"), graph_(graph), owners_(targets) {}

  int Run() {
    for (const auto& [name, target] : targets_) {
      std::set<std::string> visible = Visible(targets_, name);
      for (const fs::path& file : FilesOf(name, target)) CheckIncludes(name, file, visible);
      for (const std::string& item : target.links) CheckEdge(name, item);
      for (const std::string& item : target.uses) CheckEdge(name, item);
      for (const std::string& item : target.linksOnly) CheckEdge(name, item);
    }
    for (const std::string& error : errors_) std::cout << error << "\n";
    if (!errors_.empty()) {
      std::cout << errors_.size() << " layout error(s)\n";
      return 1;
    }
    std::cout << "include check: " << targets_.size() << " targets, " << files_ << " files, "
              << includes_ << " includes of the tree; every one of a linked library, and the "
              << "graph as allowed\n";
    return 0;
  }

 private:
  // The files a target answers for: its sources, the headers it lists, and for a target that
  // owns its folder the headers there.
  std::vector<fs::path> FilesOf(const std::string& name, const Target& target) {
    std::vector<fs::path> files;
    for (const fs::path& file : target.files) {
      if (fs::is_regular_file(file)) files.push_back(file);
    }
    if (!target.listsHeaders && fs::is_directory(target.folder)) {
      for (const auto& entry : fs::recursive_directory_iterator(target.folder)) {
        const fs::path path = entry.path().lexically_normal();
        if (entry.is_regular_file() && IsHeader(path) && owners_.Owners(path).count(name) != 0 &&
            std::find(files.begin(), files.end(), path) == files.end()) {
          files.push_back(path);
        }
      }
    }
    files_ += files.size();
    return files;
  }

  // The unit of a target of src/; none for the tests.
  std::optional<std::string> UnitOf(const std::string& name) const {
    const Target& target = targets_.at(name);
    if (!Inside(target.folder, source_)) return std::nullopt;
    if (target.type == "INTERFACE_LIBRARY" && target.listsHeaders) return name;
    std::string folder = target.folder.lexically_relative(source_).generic_string();
    return folder.empty() ? "." : folder;
  }

  // What is wrong with an edge of the graph between two targets; nothing for an edge that
  // the allowed graph gives, or one inside a unit or with a test at either end.
  std::optional<std::string> EdgeProblem(const std::string& from, const std::string& to,
                                         const char* how) const {
    if (targets_.count(to) == 0) return std::nullopt;
    std::optional<std::string> a = UnitOf(from), b = UnitOf(to);
    if (!a || !b || *a == *b) return std::nullopt;
    const std::vector<std::string>* row = graph_.RowOf(*a);
    if (row == nullptr) return "unit " + *a + " has no row in the allowed graph";
    if (graph_.Allows(*row, *b)) return std::nullopt;
    return *a + " " + how + " " + *b + " (" + to + "), which the allowed graph does not give it";
  }

  void CheckEdge(const std::string& from, const std::string& to) {
    if (std::optional<std::string> problem = EdgeProblem(from, to, "links")) {
      Error("target " + from + ": " + *problem);
    }
  }

  void CheckIncludes(const std::string& name, const fs::path& file,
                     const std::set<std::string>& visible) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string written = m[1];
      const std::string where = Relative(file) + ":" + std::to_string(number);
      std::optional<fs::path> header = Resolve(file, written);
      if (!header) {
        if (written.find('/') != std::string::npos) {
          Error(where + ": \"" + written + "\" is no file of src/");
        }
        continue;  // a header of the tests' own folders, found through their include folders
      }
      if (!Inside(*header, source_)) continue;  // the tests' own fixtures
      ++includes_;
      std::set<std::string> owners = owners_.Owners(*header);
      if (owners.empty()) {
        // A folder whose library this configuration does not build (the Qt backend without Qt).
        if (fs::exists(header->parent_path() / "CMakeLists.txt")) continue;
        Error(where + ": \"" + written + "\" belongs to no library");
        continue;
      }
      // Among the owners the target reaches, one whose edge the graph allows will do.
      bool linked = false;
      std::optional<std::string> problem;
      for (const std::string& owner : owners) {
        if (visible.count(owner) == 0) continue;
        linked = true;
        problem = EdgeProblem(name, owner, "includes");
        if (!problem) break;
      }
      if (!linked) {
        std::string list;
        for (const std::string& owner : owners) list += (list.empty() ? "" : " or ") + owner;
        Error(where + ": \"" + written + "\" is a header of " + list + ", which " + name +
              " does not link");
      } else if (problem) {
        Error(where + ": " + *problem);
      }
    }
  }

  // A quoted include: beside the file, else from src/.
  std::optional<fs::path> Resolve(const fs::path& file, const std::string& written) const {
    for (const fs::path& base : {file.parent_path(), source_}) {
      fs::path candidate = (base / written).lexically_normal();
      if (fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
  }

  std::string Relative(const fs::path& path) const {
    return path.lexically_relative(root_).generic_string();
  }

  void Error(const std::string& text) {
    if (std::find(errors_.begin(), errors_.end(), text) == errors_.end()) errors_.push_back(text);
  }

  const Targets& targets_;
  const fs::path root_;
  const fs::path source_;
  const AllowedGraph& graph_;
  Ownership owners_;
  std::vector<std::string> errors_;
  std::size_t files_ = 0;
  std::size_t includes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: include_check <manifest> <project root> <allowed graph>\n";
    return 2;
  }
  const fs::path root = fs::absolute(argv[2]).lexically_normal();
  std::optional<Targets> targets = ReadManifest(argv[1], root);
  std::optional<AllowedGraph> graph = AllowedGraph::Read(argv[3]);
  if (!targets || !graph) return 2;
  return Checker(*targets, root, *graph).Run();
}

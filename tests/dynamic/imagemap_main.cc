// A test program with the image map interface: started as "imagemap MAPFILE OUTPUT" with the
// click's coordinates "x,y" in QUERY_STRING, it reads the map file (lines "rect URL x1,y1 x2,y2"
// and "default URL", '#' comments) and writes "URL: <target>" with CR LF into the file named
// OUTPUT, by name, as such programs do. Exits 1 when it cannot read the map or write the output.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  std::ifstream map(argv[1]);
  if (!map) return 1;
  int x = -1, y = -1;
  if (const char* query = std::getenv("QUERY_STRING")) std::sscanf(query, "%d,%d", &x, &y);
  std::string line, target, fallback;
  while (target.empty() && std::getline(map, line)) {
    std::istringstream words(line);
    std::string kind, url;
    words >> kind >> url;
    if (kind == "default") fallback = url;
    int x1, y1, x2, y2;
    char comma;
    if (kind == "rect" && words >> x1 >> comma >> y1 >> x2 >> comma >> y2 && x >= x1 && x <= x2 &&
        y >= y1 && y <= y2) {
      target = url;
    }
  }
  if (target.empty()) target = fallback;
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "URL: %s\r\n", target.c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}

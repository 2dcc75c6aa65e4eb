/* A test extension with the image map interface, loaded as the "imagemap.dll" of a CGI folder
 * when UseISAPI is on. The server hands it the map file in lpszPathTranslated and the click
 * "x,y" in lpszQueryString. It reads the map (lines "rect URL x1,y1 x2,y2" and "default URL",
 * '#' comments) and answers the target itself with HSE_REQ_SEND_URL_REDIRECT_RESP: an
 * extension's output is relayed as it stands, so a "URL: " line of its own would never become a
 * redirect (that rule is for the program's output). No target, or no map: 500. */
#include <stdio.h>
#include <string.h>

#include "platform/isapi/isapi_records.h"

#define EXPORT ISAPI_EXPORT

EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  version->dwExtensionVersion = MAKELONG(HSE_VERSION_MINOR, HSE_VERSION_MAJOR);
  strcpy(version->lpszExtensionDesc, "test image map");
  return 1;
}

/* The target of a click, from the map file; empty when none applies. */
static void FindTarget(FILE* map, int x, int y, char* target, size_t size) {
  char line[1024], kind[16], url[512], fallback[512] = "";
  target[0] = '\0';
  while (target[0] == '\0' && fgets(line, sizeof line, map) != NULL) {
    int x1, y1, x2, y2;
    const int fields = sscanf(line, "%15s %511s %d,%d %d,%d", kind, url, &x1, &y1, &x2, &y2);
    if (fields >= 2 && strcmp(kind, "default") == 0) snprintf(fallback, sizeof fallback, "%s", url);
    if (fields == 6 && strcmp(kind, "rect") == 0 && x >= x1 && x <= x2 && y >= y1 && y <= y2)
      snprintf(target, size, "%s", url);
  }
  if (target[0] == '\0') snprintf(target, size, "%s", fallback);
}

EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  int x = -1, y = -1;
  char target[512] = "";
  sscanf(ecb->lpszQueryString, "%d,%d", &x, &y);
  FILE* map = fopen(ecb->lpszPathTranslated, "r");
  if (map != NULL) {
    FindTarget(map, x, y, target, sizeof target);
    fclose(map);
  }
  if (target[0] == '\0') {
    char status[] = "500 Image Map Error";
    DWORD size = (DWORD)strlen(status);
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status, &size,
                               (DWORD*)"Content-Type: text/plain\r\n\r\n");
    size = 10;
    ecb->WriteClient(ecb->ConnID, "no target\n", &size, 0);
    ecb->dwHttpStatusCode = 500;
    return HSE_STATUS_SUCCESS;
  }
  DWORD size = (DWORD)strlen(target) + 1;
  ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, target, &size, NULL);
  ecb->dwHttpStatusCode = 302;
  return HSE_STATUS_SUCCESS;
}

/* A test extension written to the published interface only. What it does comes from its query:
 *   vars       the variables it asks for (each first probed with no buffer), one a line
 *   pieces     a header block with LF line ends over three writes, then a body holding LFs
 *   header     HSE_REQ_SEND_RESPONSE_HEADER, then the body
 *   redirect   HSE_REQ_SEND_URL_REDIRECT_RESP to /x
 *   map        HSE_REQ_MAP_URL_TO_PATH of /cgi-bin/f.txt, with a buffer too small then one that fits
 *   unsupported HSE_REQ_IS_KEEP_CONN
 *   hash       the sha256 of the body from lpbData, with cbAvailable and cbTotalBytes
 *   slow       sleeps 3 s, then tries to write (its result goes to the file named by the body)
 *   paths      the method, the path fields and the script's variables, after a header block
 *   nothing    writes nothing
 *   open       header lines that never end in a blank line
 *   inject     a redirect URL and a status holding CR LF (both refused), then a header text
 *              with a line holding a bare CR; the body tells the two results
 *   crpiece    a header block written with WriteClient, one of its lines holding a bare CR
 * Built with -DWITH_FILTER it also exports the filter entry points. */
#include <openssl/sha.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/isapi/isapi_records.h"

// The export spelling such sources use.
#define EXPORT __declspec(dllexport)

static void Write(EXTENSION_CONTROL_BLOCK* ecb, const char* text) {
  DWORD size = (DWORD)strlen(text);
  ecb->WriteClient(ecb->ConnID, (void*)text, &size, 0);
}

EXPORT BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* version) {
  version->dwExtensionVersion = HSE_VERSION;
  strcpy(version->lpszExtensionDesc, "test extension");
  return TRUE;
}

static void Vars(EXTENSION_CONTROL_BLOCK* ecb) {
  static const char* names[] = {"REQUEST_METHOD", "QUERY_STRING", "SCRIPT_NAME", "HTTP_X_TEST",
                                "CONTENT_LENGTH", "NO_SUCH_VARIABLE"};
  char line[2048];
  Write(ecb, "Content-Type: text/plain\r\n\r\n");
  snprintf(line, sizeof line, "method=%s query=%s size=%u\n", ecb->lpszMethod,
           ecb->lpszQueryString, (unsigned)ecb->cbSize);
  Write(ecb, line);
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    DWORD needed = 0;
    BOOL probe = ecb->GetServerVariable(ecb->ConnID, (char*)names[i], NULL, &needed);
    char value[1024] = "";
    DWORD size = sizeof value;
    BOOL got = ecb->GetServerVariable(ecb->ConnID, (char*)names[i], value, &size);
    snprintf(line, sizeof line, "%s probe=%d/%u got=%d/%u [%s]\n", names[i], probe,
             (unsigned)needed, got, (unsigned)size, got ? value : "");
    Write(ecb, line);
  }
}

static void Paths(EXTENSION_CONTROL_BLOCK* ecb) {
  char line[4096], name[1024] = "", file[1024] = "";
  DWORD size = sizeof name;
  ecb->GetServerVariable(ecb->ConnID, "SCRIPT_NAME", name, &size);
  size = sizeof file;
  ecb->GetServerVariable(ecb->ConnID, "SCRIPT_FILENAME", file, &size);
  Write(ecb, "Content-Type: text/plain\r\nX-Dropped: 1\r\n\r\n");
  snprintf(line, sizeof line, "method=%s query=%s info=%s translated=%s name=%s file=%s\n",
           ecb->lpszMethod, ecb->lpszQueryString, ecb->lpszPathInfo, ecb->lpszPathTranslated,
           name, file);
  Write(ecb, line);
}

static void Map(EXTENSION_CONTROL_BLOCK* ecb) {
  char line[2048];
  Write(ecb, "Content-Type: text/plain\r\n\r\n");
  char tiny[4] = "/x";
  DWORD size = sizeof tiny;
  BOOL ok = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, tiny, &size, NULL);
  snprintf(line, sizeof line, "small=%d/%u\n", ok, (unsigned)size);
  Write(ecb, line);
  char path[1024] = "/cgi-bin/f.txt";
  size = sizeof path;
  ok = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_MAP_URL_TO_PATH, path, &size, NULL);
  snprintf(line, sizeof line, "fits=%d/%u %s\n", ok, (unsigned)size, path);
  Write(ecb, line);
}

static void Hash(EXTENSION_CONTROL_BLOCK* ecb) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  char line[256];
  SHA256(ecb->lpbData, ecb->cbAvailable, digest);
  int at = snprintf(line, sizeof line, "Content-Type: text/plain\r\n\r\n%u %u ",
                    (unsigned)ecb->cbAvailable, (unsigned)ecb->cbTotalBytes);
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) at += snprintf(line + at, sizeof line - at, "%02x", digest[i]);
  Write(ecb, line);
}

EXPORT DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  const char* q = ecb->lpszQueryString;
  if (strcmp(q, "pieces") == 0) {
    Write(ecb, "Content-Type: text/plain\nX-One: 1\n");
    Write(ecb, "X-Two: 2\n");
    Write(ecb, "\nbody\nwith\nLF");
    Write(ecb, "\nmore\n");
  } else if (strcmp(q, "header") == 0) {
    char status[] = "201 Made";
    DWORD size = (DWORD)strlen(status);
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status, &size,
                               (DWORD*)"Content-Type: text/plain\r\n\r\n");
    Write(ecb, "made\n");
  } else if (strcmp(q, "redirect") == 0) {
    char url[] = "/x";
    DWORD size = sizeof url;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, url, &size, NULL);
  } else if (strcmp(q, "map") == 0) {
    Map(ecb);
  } else if (strcmp(q, "unsupported") == 0) {
    char line[64];
    BOOL ok = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_IS_KEEP_CONN, NULL, NULL, NULL);
    snprintf(line, sizeof line, "Content-Type: text/plain\r\n\r\nkeep=%d", ok);
    Write(ecb, line);
  } else if (strcmp(q, "paths") == 0 || strncmp(q, "paths+", 6) == 0) {
    Paths(ecb);
  } else if (strcmp(q, "nothing") == 0) {
  } else if (strcmp(q, "open") == 0) {
    Write(ecb, "Content-Type: text/plain\nX-Open: 1\n");
  } else if (strcmp(q, "inject") == 0) {
    char url[] = "/x\r\nSet-Cookie: r=1";
    DWORD size = sizeof url;
    const BOOL redirect =
        ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, url, &size, NULL);
    char bad[] = "200 OK\r\nSet-Cookie: s=1";
    size = (DWORD)strlen(bad);
    const BOOL status = ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, bad,
                                                   &size, (DWORD*)"Content-Type: text/plain\r\n\r\n");
    char good[] = "200 OK";
    size = (DWORD)strlen(good);
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, good, &size,
                               (DWORD*)"X-Q: a\rSet-Cookie: h=1\r\nContent-Type: text/plain\r\n\r\n");
    char line[64];
    snprintf(line, sizeof line, "redirect=%d status=%d", redirect == TRUE, status == FALSE);
    Write(ecb, line);
  } else if (strcmp(q, "crpiece") == 0) {
    Write(ecb, "Content-Type: text/plain\nX-Q: a\rSet-Cookie: w=1\n");
    Write(ecb, "X-Ok: 1\n\nbody");
  } else if (strcmp(q, "hash") == 0) {
    Hash(ecb);
  } else if (strcmp(q, "slow") == 0) {
    char file[256] = "";
    snprintf(file, sizeof file, "%.*s", (int)ecb->cbAvailable, (const char*)ecb->lpbData);
    sleep(3);
    DWORD size = 2;
    BOOL ok = ecb->WriteClient(ecb->ConnID, (void*)"x\n", &size, 0);
    FILE* out = fopen(file, "w");
    if (out != NULL) {
      fprintf(out, "late write=%d\n", ok);
      fclose(out);
    }
  } else {
    Vars(ecb);
  }
  ecb->dwHttpStatusCode = 200;
  return HSE_STATUS_SUCCESS;
}

#ifdef WITH_FILTER
EXPORT BOOL GetFilterVersion(HTTP_FILTER_VERSION* version) {
  version->dwFilterVersion = HTTP_FILTER_REVISION;
  strcpy(version->lpszFilterDesc, "test filter");
  version->dwFlags = SF_NOTIFY_PREPROC_HEADERS | SF_NOTIFY_AUTHENTICATION;
  return 1;
}

EXPORT DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* context, DWORD notification, void* record) {
  char value[64];
  DWORD size = sizeof value;
  context->GetServerVariable(context, "REQUEST_METHOD", value, &size);
  context->ServerSupportFunction(context, SF_REQ_SEND_RESPONSE_HEADER, NULL, 0, 0);
  /* Entries with no service answer instead of being missing. */
  context->AddResponseHeaders(context, "X-A: 1\r\n", 0);
  context->AllocMem(context, 16, 0);
  if (notification == SF_NOTIFY_PREPROC_HEADERS) {
    HTTP_FILTER_PREPROC_HEADERS* headers = record;
    size = sizeof value;
    headers->GetHeader(context, "Host:", value, &size);
    headers->SetHeader(context, "X-Set:", "1");
    headers->AddHeader(context, "X-Add:", "2");
  } else if (notification == SF_NOTIFY_AUTHENTICATION) {
    HTTP_FILTER_AUTHENT* authent = record;
    authent->pszUser[0] = '\0';
  }
  return 0;
}
#endif

// The published records and constants of the extension and filter interface, written from
// that interface, so that an extension or filter built against it loads here as a shared object
// with its entry points GetExtensionVersion, HttpExtensionProc, GetFilterVersion, HttpFilterProc
// exported as C names.
//
// Sizes: the records keep their fields in the published order, with this platform's (LP64)
// sizes. DWORD and BOOL stay 32-bit (never `unsigned long`, which is 64-bit here); pointers,
// handles and function pointers are 64-bit, so the records that hold them are larger than on a
// 32-bit system: EXTENSION_CONTROL_BLOCK 192 bytes (144 there), HTTP_FILTER_CONTEXT 72 (44),
// HTTP_FILTER_PREPROC_HEADERS 32 (20), HTTP_FILTER_AUTHENT 32 (16), HSE_SEND_HEADER_EX_INFO 32
// (20). The records without pointers keep their sizes. cbSize holds sizeof the record.
// There is a single calling convention, so WINAPI is empty. An extension's source includes this
// header where it would include the platform's headers for the interface: it also gives the
// names such sources use beside the records (TRUE, FALSE, WORD, MAKELONG, HSE_VERSION) and the
// export convention: ISAPI_EXPORT, or `__declspec(dllexport)`, makes an entry point visible from
// the shared object (build with -fvisibility=hidden to keep everything else inside).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef WINAPI
#define WINAPI
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAKELONG
#define MAKELONG(low, high) \
  ((DWORD)(((uint16_t)((low) & 0xffff)) | ((DWORD)((uint16_t)((high) & 0xffff))) << 16))
#endif
#ifndef ISAPI_EXPORT
#define ISAPI_EXPORT __attribute__((visibility("default")))
#endif
// The export spelling of the platform's compilers; only dllexport means anything here.
#ifndef __declspec
#define __declspec(what) __isapi_declspec_##what
#define __isapi_declspec_dllexport ISAPI_EXPORT
#define __isapi_declspec_dllimport
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The published type names; DWORD and BOOL are the same types as the server's own.
typedef uint32_t DWORD;
typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef uintptr_t ULONG_PTR;
typedef void* HCONN;
typedef uint16_t WORD;

#define HSE_VERSION_MAJOR 4
#define HSE_VERSION_MINOR 0
#define HSE_VERSION MAKELONG(HSE_VERSION_MINOR, HSE_VERSION_MAJOR)
#define HSE_LOG_BUFFER_LEN 80
#define HSE_MAX_EXT_DLL_NAME_LEN 256
#define SF_MAX_FILTER_DESC_LEN 257
#define ISAPI_MAX_PATH 260

// The results of HttpExtensionProc (the server does not act on them).
#define HSE_STATUS_SUCCESS 1
#define HSE_STATUS_SUCCESS_AND_KEEP_CONN 2
#define HSE_STATUS_PENDING 3
#define HSE_STATUS_ERROR 4

// ServerSupportFunction requests.
#define HSE_REQ_SEND_URL_REDIRECT_RESP 1
#define HSE_REQ_SEND_URL 2
#define HSE_REQ_SEND_RESPONSE_HEADER 3
#define HSE_REQ_DONE_WITH_SESSION 4
#define HSE_REQ_MAP_URL_TO_PATH 1001
#define HSE_REQ_IS_KEEP_CONN 1008
#define HSE_REQ_ASYNC_READ_CLIENT 1010
#define HSE_REQ_GET_IMPERSONATION_TOKEN 1011
#define HSE_REQ_MAP_URL_TO_PATH_EX 1012
#define HSE_REQ_ABORTIVE_CLOSE 1014
#define HSE_REQ_GET_CERT_INFO_EX 1015
#define HSE_REQ_SEND_RESPONSE_HEADER_EX 1016
#define HSE_REQ_CLOSE_CONNECTION 1017
#define HSE_REQ_IS_CONNECTED 1018
#define HSE_REQ_EXTENSION_TRIGGER 1020

#define HSE_URL_FLAGS_EXECUTE 4

// Filters.
#define HTTP_FILTER_REVISION 0x40000
#define SF_NOTIFY_AUTHENTICATION 0x2000
#define SF_NOTIFY_PREPROC_HEADERS 0x4000
#define SF_REQ_SEND_RESPONSE_HEADER 0
#define SF_REQ_ADD_HEADERS_ON_DENIAL 1


typedef struct _HSE_VERSION_INFO {
  DWORD dwExtensionVersion;
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
} HSE_VERSION_INFO;

typedef struct _EXTENSION_CONTROL_BLOCK {
  DWORD cbSize;
  DWORD dwVersion;
  HCONN ConnID;
  DWORD dwHttpStatusCode;
  char lpszLogData[HSE_LOG_BUFFER_LEN];
  char* lpszMethod;
  char* lpszQueryString;
  char* lpszPathInfo;
  char* lpszPathTranslated;
  DWORD cbTotalBytes;
  DWORD cbAvailable;
  unsigned char* lpbData;
  char* lpszContentType;
  BOOL(WINAPI* GetServerVariable)(HCONN hConn, char* lpszVariableName, void* lpvBuffer,
                                        DWORD* lpdwSize);
  BOOL(WINAPI* WriteClient)(HCONN ConnID, void* Buffer, DWORD* lpdwBytes,
                                  DWORD dwReserved);
  BOOL(WINAPI* ReadClient)(HCONN ConnID, void* lpvBuffer, DWORD* lpdwSize);
  BOOL(WINAPI* ServerSupportFunction)(HCONN hConn, DWORD dwHSERequest, void* lpvBuffer,
                                            DWORD* lpdwSize, DWORD* lpdwDataType);
} EXTENSION_CONTROL_BLOCK;

typedef struct _HSE_URL_MAPEX_INFO {
  char lpszPath[ISAPI_MAX_PATH];
  DWORD dwFlags;
  DWORD cchMatchingPath;
  DWORD cchMatchingURL;
  DWORD dwReserved1;
  DWORD dwReserved2;
} HSE_URL_MAPEX_INFO;

typedef struct _HSE_SEND_HEADER_EX_INFO {
  const char* pszStatus;
  const char* pszHeader;
  DWORD cchStatus;
  DWORD cchHeader;
  BOOL fKeepConn;
} HSE_SEND_HEADER_EX_INFO;

typedef struct _HTTP_FILTER_VERSION {
  DWORD dwServerFilterVersion;
  DWORD dwFilterVersion;
  char lpszFilterDesc[SF_MAX_FILTER_DESC_LEN];
  DWORD dwFlags;
} HTTP_FILTER_VERSION;

typedef struct _HTTP_FILTER_CONTEXT {
  DWORD cbSize;
  DWORD Revision;
  void* ServerContext;
  DWORD ulReserved;
  BOOL fIsSecurePort;
  void* pFilterContext;
  BOOL(WINAPI* GetServerVariable)(struct _HTTP_FILTER_CONTEXT* pfc, char* lpszVariableName,
                                        void* lpvBuffer, DWORD* lpdwSize);
  BOOL(WINAPI* AddResponseHeaders)(struct _HTTP_FILTER_CONTEXT* pfc, char* lpszHeaders,
                                         DWORD dwReserved);
  BOOL(WINAPI* WriteClient)(struct _HTTP_FILTER_CONTEXT* pfc, void* Buffer,
                                  DWORD* lpdwBytes, DWORD dwReserved);
  void*(WINAPI* AllocMem)(struct _HTTP_FILTER_CONTEXT* pfc, DWORD cbSize,
                          DWORD dwReserved);
  BOOL(WINAPI* ServerSupportFunction)(struct _HTTP_FILTER_CONTEXT* pfc,
                                            DWORD sfReq, void* pData, uintptr_t ul1,
                                            uintptr_t ul2);
} HTTP_FILTER_CONTEXT;

typedef struct _HTTP_FILTER_PREPROC_HEADERS {
  BOOL(WINAPI* GetHeader)(HTTP_FILTER_CONTEXT* pfc, char* lpszName, void* lpvBuffer,
                                DWORD* lpdwSize);
  BOOL(WINAPI* SetHeader)(HTTP_FILTER_CONTEXT* pfc, char* lpszName, char* lpszValue);
  BOOL(WINAPI* AddHeader)(HTTP_FILTER_CONTEXT* pfc, char* lpszName, char* lpszValue);
  DWORD HttpStatus;
  DWORD dwReserved;
} HTTP_FILTER_PREPROC_HEADERS;

typedef struct _HTTP_FILTER_AUTHENT {
  char* pszUser;
  DWORD cbUserBuff;
  char* pszPassword;
  DWORD cbPasswordBuff;
} HTTP_FILTER_AUTHENT;

// The entry points, as an extension or filter exports them: an extension's definitions of the
// first two (and a filter's of the last two) get C names from these declarations, also in C++.
BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* pVer);
DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* pECB);
BOOL WINAPI GetFilterVersion(HTTP_FILTER_VERSION* pVer);
DWORD WINAPI HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD notificationType,
                            void* pvNotification);
typedef BOOL(WINAPI* PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* pVer);
typedef DWORD(WINAPI* PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* pECB);
typedef BOOL(WINAPI* PFN_GETFILTERVERSION)(HTTP_FILTER_VERSION* pVer);
typedef DWORD(WINAPI* PFN_HTTPFILTERPROC)(HTTP_FILTER_CONTEXT* pfc,
                                                DWORD notificationType,
                                                void* pvNotification);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 8, "these records are laid out for LP64");
static_assert(sizeof(HSE_VERSION_INFO) == 260);
static_assert(sizeof(EXTENSION_CONTROL_BLOCK) == 192);
static_assert(offsetof(EXTENSION_CONTROL_BLOCK, lpszLogData) == 20);
static_assert(offsetof(EXTENSION_CONTROL_BLOCK, lpszMethod) == 104);
static_assert(offsetof(EXTENSION_CONTROL_BLOCK, cbTotalBytes) == 136);
static_assert(offsetof(EXTENSION_CONTROL_BLOCK, GetServerVariable) == 160);
static_assert(sizeof(HSE_URL_MAPEX_INFO) == 280);
static_assert(sizeof(HSE_SEND_HEADER_EX_INFO) == 32);
static_assert(sizeof(HTTP_FILTER_VERSION) == 272);
static_assert(sizeof(HTTP_FILTER_CONTEXT) == 72);
static_assert(offsetof(HTTP_FILTER_CONTEXT, GetServerVariable) == 32);
static_assert(sizeof(HTTP_FILTER_PREPROC_HEADERS) == 32);
static_assert(sizeof(HTTP_FILTER_AUTHENT) == 32);
#endif

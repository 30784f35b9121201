#pragma once
// The stand-in's mscat.h: the catalogue-administrator calls that find the system catalogue
// listing a file's hash, declared from the public documentation.
#include "kr_wintypes.h"
#include "wincrypt.h"

typedef HANDLE HCATADMIN;
typedef HANDLE HCATINFO;

// Only its presence is declared; callers pass no strong-signature policy.
struct _CERT_STRONG_SIGN_PARA;
typedef const struct _CERT_STRONG_SIGN_PARA *PCCERT_STRONG_SIGN_PARA;

typedef struct CATALOG_INFO_ {
    DWORD cbStruct;
    WCHAR wszCatalogFile[MAX_PATH];
} CATALOG_INFO;

BOOL WINAPI CryptCATAdminAcquireContext(HCATADMIN *phCatAdmin, const GUID *pgSubsystem, DWORD dwFlags);
BOOL WINAPI CryptCATAdminAcquireContext2(HCATADMIN *phCatAdmin, const GUID *pgSubsystem, LPCWSTR pwszHashAlgorithm,
                                         PCCERT_STRONG_SIGN_PARA pStrongHashPolicy, DWORD dwFlags);
BOOL WINAPI CryptCATAdminCalcHashFromFileHandle(HANDLE hFile, DWORD *pcbHash, BYTE *pbHash, DWORD dwFlags);
BOOL WINAPI CryptCATAdminCalcHashFromFileHandle2(HCATADMIN hCatAdmin, HANDLE hFile, DWORD *pcbHash, BYTE *pbHash,
                                                 DWORD dwFlags);
HCATINFO WINAPI CryptCATAdminEnumCatalogFromHash(HCATADMIN hCatAdmin, BYTE *pbHash, DWORD cbHash, DWORD dwFlags,
                                                 HCATINFO *phPrevCatInfo);
BOOL WINAPI CryptCATCatalogInfoFromContext(HCATINFO hCatInfo, CATALOG_INFO *psCatInfo, DWORD dwFlags);
BOOL WINAPI CryptCATAdminReleaseCatalogContext(HCATADMIN hCatAdmin, HCATINFO hCatInfo, DWORD dwFlags);
BOOL WINAPI CryptCATAdminReleaseContext(HCATADMIN hCatAdmin, DWORD dwFlags);

#pragma once
// The e-map pictures of a server's device groups, fetched once per host and image id (request 15,
// sub-code 2) and kept under the user data folder in "Emaps-<host>/<id in hex>.png".
#include <cstdint>
#include <memory>
#include <string>

class CSetupData;

// The host's folder name in the cache: every byte but letters, digits, "-", "_" and "." is
// percent-encoded ("%2F"), and dots too when the name would be "." or hold "..". The name can
// never lead out of the user data folder, and two hosts never share one (the encoding can be
// undone; an empty host is "%", which no host encodes to).
std::wstring emapCacheFolderName(const std::string& host);
// <userDataFolder>Emaps-<host>/<imageId in lower-case hex>.png
std::wstring emapCacheFilePath(const std::wstring& userDataFolder, const std::string& host, std::int32_t imageId);

// Loads or downloads the picture of every group of the current setup whose image id is not 0
// and publishes the setup with the pictures in place. A cached picture is never asked for again;
// a download that brings no bytes writes no file, so the next connect asks again.
std::shared_ptr<const CSetupData> downloadEmapImages();

// What moving a CUPS queue of the PPD driver over needs to know about it,
// read with the settings window's back end: its device, its model, its
// settings as a job on it would resolve them, and its own label stocks.
#pragma once

#include "models.h"

#include <string>
#include <vector>

// One of the queue's own stocks; sizes in hundredths of a millimetre.
struct QueueStock {
    std::string key; // "user<n>" in the queue's PPD
    std::string name;
    int width = 0;
    int length = 0;
    int linerLeft = 0;
    int linerRight = 0;
};

struct QueueContent {
    std::string deviceUri; // as the application's devices take it
    std::string nickName;  // the PPD's model name
    int dpi = 0;
    OptionPairs catalogue;     // catalogue names and value texts, the stock left out
    std::string selectedStock; // the PPD's default PageSize keyword
    std::vector<QueueStock> ownStocks;
};

// Reads `queue` from the CUPS scheduler the environment names. False, with
// the reason in *error, when the scheduler has no such queue or it is not
// one of the driver's.
bool ReadQueue(const std::string& queue, QueueContent* out, std::string* error);

// CUPS writes a file device as "file:/path"; PAPPL wants "file:///path".
std::string ApplicationDeviceUri(const std::string& cupsUri);

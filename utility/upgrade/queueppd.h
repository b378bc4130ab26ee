// A queue's PPD is a copy of a shipped PPD that also holds the queue's
// settings (its default lines and the "*CorvanAttrData" lines) and its own
// label stocks. When a new version ships a changed PPD, the queue takes the
// new file with those carried over.
#pragma once

#include <string>
#include <vector>

// What a merge carried from the queue's PPD into the new one.
struct QueuePpdMerge {
    std::string text;                 // the new PPD for the queue
    int ownStocks = 0;                // stocks the shipped PPD does not have
    int keptStocks = 0;               // stocks of both, kept as the queue has them
    int defaults = 0;                 // default lines set to the queue's choice
    int attributeLines = 0;           // "*CorvanAttrData" lines
    std::vector<std::string> dropped; // "*DefaultX: c" the new PPD no longer offers
};

// The new PPD for a queue: `shipped` with the queue's own stocks after the
// last line of each stock keyword's run, the queue's version of a stock both
// have (its size or liners may have been edited), the queue's choice on
// every default line whose choice the result still offers, and the queue's
// attribute lines at the end in their order (those of `shipped` dropped).
QueuePpdMerge MergeQueuePpd(const std::string& queue, const std::string& shipped);

// The value of the first "*<keyword>: ..." line of a PPD text, without its
// quotes; "" when there is none.
std::string PpdLineValue(const std::string& text, const std::string& keyword);

// Of the shipped PPD texts, the index of the one for the queue's model: the
// same *PCFileName, else the same *NickName; -1 when none fits.
int FindShippedPpd(const std::string& queue, const std::vector<std::string>& shipped);

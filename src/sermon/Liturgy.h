#pragma once
#include <vector>

#include "scripture/VerseMatching.h"

// The texts a Korean service says aloud every week, each line in Korean with its English wording,
// as verses to match recognised lines against when they read no verse of the day's passages: the
// Apostles' Creed, the Lord's Prayer and the words of institution of Matthew 26 and 1 Corinthians
// 11. Built once, on first use; safe from any thread.
namespace cantavo::Liturgy {

const std::vector<PreparedVerse>& creed();          // "사도신경", chapter 0, lines 1 to 10
const std::vector<PreparedVerse>& lordsPrayer();    // "주기도문", chapter 0, lines 1 to 8
const std::vector<PreparedVerse>& matthew26();      // 마태복음 26:26-28
const std::vector<PreparedVerse>& corinthians11();  // 고린도전서 11:23-26
// All of the above, in that order (25 lines).
const std::vector<PreparedVerse>& verses();

}  // namespace cantavo::Liturgy

// Field-kind names and computation-type text used by the enumeration readers and writers.
//
// The table of field-kind short names is owned by the differential forms, which register it at
// start-up through setPhyFShortNames; until then only the numeric forms ("-1", "None", "0",
// "Void", leading digits) are known.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "common/phyauxfunctions.h"

namespace qb {

// Installs the field-kind short names (value, name), replacing earlier ones; names are matched
// case-sensitively. resetProcessState keeps the installed table whole.
void setPhyFShortNames(const std::vector<std::pair<int, std::string>>& names);
// Forgets the installed names (tests that installed a table of their own).
void resetPhyFShortNames();

// Converts a field-kind word; a word that is no field kind raises "read_phyFld cannot read fld!\n".
phyF read_phyFld(const std::string& word);
// Reads one field-kind word: a plain word, or with withComments a commented token.
phyF readPhyF(std::istream& in, bool withComments);
// printOption 1: the short name; a value without a name raises "unknown phyF!\n".
void getPhyFName(phyF value, std::string& out, int printOption);

// The tensor order of a field kind: 0 scalar, 1 vector, 2 second-order tensor. Kinds 40 to 65 answer
// 1 and kinds 80 to 98 answer 2 as whole ranges; a value without an order stops with
// "unknown phyF!\n".
int getPhyFTensorOrder(phyF value);
// 1 (symmetric storage) for strain and the two stresses (3, 5, 6), otherwise 0 (full storage).
int getPhyFTensorType(phyF value);

// Plain-text decorations of a computation type (printOption 1): the name of the value, or text for
// Val.
void compTTimeDecoration(compT value, const std::string& text, std::string& out, int printOption,
                         bool wrap);
void compTSpaceDecoration(compT value, const std::string& text, std::string& out,
                          int printOption);

// True for the star computation types TFluxStar, XFluxStar, Star, StarDot and DXSymStar (StarMV is
// not one).
bool isStarCompT(compT value);
// The base type of a star computation type (TFluxStar -> TFlux, XFluxStar -> XFlux, Star -> Val,
// StarDot -> DT, DXSymStar -> DXSym); any other value gives 57, read as "no base type".
compT starCompT2BaseOrNone(compT value);
// The star type of a base computation type: DT -> StarDot, TFlux -> TFluxStar, XFlux -> XFluxStar,
// DXSym -> DXSymStar; every other value -> Star.
compT baseCompT2Star(compT value);
// The exact type of a base computation type: TFlux -> TFluxExact, XFlux -> XFluxExact; every other
// value -> Exact.
compT baseCompT2Exact(compT value);

}  // namespace qb

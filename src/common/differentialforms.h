// Field kinds (phyF) and the maps between computation types (compT) that the differential forms
// and the physics use: names and symbols of the field kinds, their tensor orders, the star and
// exact types of a computation type, the derivative types, and the field-kind readers.
//
// The short names are a constant table. It fills the name registration point on first use and
// every reset restores it whole; setPhyFShortNames replaces it until the next reset (tests that
// want a table of their own).
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "common/phyauxfunctions.h"

namespace qb {

// Installs the field-kind short names (value, name) that the writers use, replacing the current
// ones until the next reset; names are matched case-sensitively.
void setPhyFShortNames(const std::vector<std::pair<int, std::string>>& names);
// Brings back the full table of short names.
void resetPhyFShortNames();

// Converts a field-kind word as spelled in form and configuration files: "-1" and "None" give -1,
// "0" and "Void" give 0, a word that begins with a non-zero number gives that number, otherwise
// the name table with its aliases ("EMEf", "EMEs" for EME, ...). Any other word writes "buf\t" and
// the word on standard output and raises "read_phyFld cannot read fld!\n".
phyF read_phyFld(const std::string& word);
// Reads one field-kind word: with withComments through the comment-skipping reader (no word
// stops with "invalid file format for reading double\n"), otherwise as a plain word.
phyF readPhyF(std::istream& in, bool withComments);
// Whether the value is a field kind (one of the table of names).
bool isPhyFKind(int value);

// printOption 1: the short name; a value that is no field kind writes "phyF\t" and the number on
// standard output and stops with "invalid phyF\n". Any other option: the LaTeX symbol for -1..16,
// the short name for 40..112; any other value writes "phyF\t" and the value's short name on
// standard output and raises "unknown phyF!\n".
void getPhyFName(phyF value, std::string& out, int printOption);

// The tensor order of a field kind: 0 scalar, 1 vector, 2 second-order tensor. Kinds 40 to 65 answer
// 1 and kinds 80 to 98 answer 2 as whole ranges; a value without an order raises "unknown phyF!\n".
int getPhyFTensorOrder(phyF value);
// 1 (symmetric storage) for strain and the two stresses (3, 5, 6), otherwise 0 (full storage).
int getPhyFTensorType(phyF value);

// The time-derivative step of a field symbol. Val leaves text. printOption 0 (LaTeX): the time
// derivatives DT, DXDT, DXSymDT, DivDT and CurlDT wrap text in \dot, DT2 in \ddot, other types
// leave it. printOption 1 (plain): with wrap "{" name " " text " }", without it the type's name
// alone. Any other option raises "unknown print option!\n".
void timeDerivativeSymbol(compT value, const std::string& text, std::string& out, int printOption,
                          bool wrap);
// The computation-type decoration of a field symbol. printOption 1 and Val leave text; printOption
// 0 wraps it in the type's LaTeX decoration (\nabla, \tflux, ...; the time derivatives DT and DT2
// stay bare). A type without one writes "cT\t", its number, a tab and its name on standard output
// and raises "unknown compT!\n"; any other option raises "unknown print option!\n".
void compTSymbol(compT value, const std::string& text, std::string& out, int printOption);

// True for the star computation types TFluxStar, XFluxStar, Star, StarDot and DXSymStar (StarMV is
// not one).
bool isStarCompT(compT value);
// The base type of a star computation type (TFluxStar -> TFlux, XFluxStar -> XFlux, Star -> Val,
// StarDot -> DT, DXSymStar -> DXSym); any other value gives 57, read as "no base type".
compT starCompT2BaseOrNone(compT value);
// Like starCompT2BaseOrNone, and StarMV also gives Val; answers whether base was found. Any other
// value is copied to base unchanged and answers false.
bool starCompT2Base(compT star, compT& base);
// The star type of a base computation type: DT -> StarDot, TFlux -> TFluxStar, XFlux -> XFluxStar,
// DXSym -> DXSymStar; every other value -> Star.
compT baseCompT2Star(compT value);
// TFluxExact -> TFlux, XFluxExact -> XFlux, Exact -> Val, answering true; any other value answers
// false and leaves base untouched.
bool exactCompT2Base(compT exact, compT& base);
// The exact type of a base computation type: TFlux -> TFluxExact, XFlux -> XFluxExact; every other
// value -> Exact.
compT baseCompT2Exact(compT value);
// True for the time and space fluxes with their star and exact types (8 to 13).
bool isFluxCompT(compT value);

// True for the electromagnetic energy fields 70..75 and 122..127.
bool isEMEnergyPhyF(phyF value);
// The total field of an incident or transmitted electromagnetic field (EMEi, EMEt -> EME; EMDi,
// EMDt -> EMD; EMHi, EMHt -> EMH; EMBi, EMBt -> EMB); any other value gives 0.
phyF emBaseFieldOf(phyF value);

// The computation type of the time derivative, the spatial gradient and the divergence of a
// quantity of the given type. A type without one raises "getDTType cannot produce DT\n",
// "getDXType cannot produce DX\n" or "getDivType cannot produce DDivX\n".
compT getDTType(compT value);
compT getDXType(compT value);
compT getDivType(compT value);

}  // namespace qb

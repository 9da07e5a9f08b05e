/*
 * Holds the fixed table of source operations and answers lookups on it, by opcode or by mnemonic.
 * Both lookups walk the table from its first entry and return a pointer into the static table, so
 * a returned pointer stays valid for the whole run. sourceOps hands out the same table in its
 * stored order, for listings.
 */
#include "runtime/SourceOps.h"

#include <algorithm>
#include <cctype>

namespace {

// Entries are in ascending opcode order, with gaps: 8, 25 to 39 and other numbers have no entry,
// so findSourceOp answers null for them. Each operand string holds one letter per operand, using
// the letters the header explains; an empty string means the operation takes no operands.
constexpr SourceOp kOps[] = {
    {1, "SETDAC", "p"},         {2, "DACCODE", "nn"},      {3, "SETDACCH", "np"},     {4, "DELAY", "p"},
    {5, "DELAYI", "x"},         {6, "CFGGET", "nnc"},      {7, "CFGGETX", "ncc"},     {9, "MOVE", "cncnn"},
    {10, "MOVEDI", "cccnn"},    {11, "MOVESI", "cnccn"},   {12, "MOVBITS", "cncnn"},  {13, "MOVBITSDI", "cccnc"},
    {14, "MOVBITSSI", "cnccc"}, {15, "MOVBITSX", "ccccc"}, {16, "MOVEX", "ccccc"},    {17, "MSG", "nn"},
    {18, "REVBITS", "cn"},      {19, "CFGPUT", "nnc"},     {20, "CFGPUTX", "ncc"},    {21, "PIN", "nv"},
    {22, "ERROR", "n"},         {23, "GROUP", "ng"},       {24, "GROUPPIN", "ngn"},   {40, "IF", "ctc"},
    {41, "IFI", "ctx"},         {42, "ELSE", ""},          {43, "ENDIF", ""},         {44, "WHILE", "ctc"},
    {45, "WHILEI", "ctx"},      {46, "ENDWHILE", ""},      {47, "DO", ""},            {48, "UNTIL", "ctc"},
    {49, "UNTILI", "ctx"},      {50, "BREAK", ""},         {51, "CONTINUE", ""},      {52, "RETURN", ""},
    {60, "MASKSAVE", "n"},      {61, "MASKSET", "nc"},     {62, "BYTEOP", "occn"},    {63, "ARITH", "acc"},
    {64, "CALL", "f"},          {65, "OVERCURRENT", ""},   {66, "BYTEOPI", "ocxn"},   {67, "ARITHI", "acx"},
    {68, "DEC", "c"},           {69, "READ", "cn"},        {70, "READX", "cc"},       {71, "READPINS", "ngc"},
    {72, "READAT", "ncn"},      {73, "READATX", "ncc"},    {74, "READALL", "nc"},     {80, "INC", "c"},
    {81, "STORE", "cnD"},       {82, "PUTBITS", "cnxn"},   {83, "PUTPARAM", "cnnp"},  {84, "LINKGROUP", "gnn"},
    {85, "LINKGROUPP", "gpn"},  {86, "CTLD6", "n"},        {87, "PAUSE", "n"},        {88, "LOADIMAGE", "fn"},
    {89, "SELECT", "n"},        {90, "PULSE", "nvpn"},     {91, "SHIFTSTOP", "ngc"},  {92, "SHIFT", "ngc"},
    {93, "GROUPBITS", "ngx"},   {94, "SENDDATA", "cn"},    {95, "SENDCMD", "cn"},     {96, "GETBUF", "ccn"},
    {97, "GETBUFI", "xcn"},     {100, "LOGBUF", "cnn"},    {101, "LOGBUFX", "cnc"},   {102, "DATAPIN", "v"},
    {103, "DACPIN", "vp"},      {104, "CMD", "n"},         {105, "DATA", "n"},        {106, "SETBITSX", "ccnn"},
    {107, "SETBITS", "cnnn"},   {108, "GROUND", "n"},      {109, "START", "n"},       {110, "MODCTL", "nn"},
    {111, "MODCTL2", "nn"},     {112, "LINK", "vnn"},      {113, "CMD64", "nnn"},     {114, "CMD64B", "nncn"},
    {115, "LINKP", "vpn"},      {116, "WATCHDOG", "n"},    {117, "WATCHDOGX", "c"},   {118, "LEDS", "n"},
    {119, "GATES", "n"},        {120, "POWER", "n"},       {121, "CMD56", "n"},       {130, "LINKGPIN", "gnnn"},
    {131, "LINKGPINP", "gnpn"}, {150, "RAMP", "ppp"},      {151, "RAMPUP", "pp"},     {152, "RAMPDOWN", "pp"},
    {160, "PUTBUF", "ccn"},     {161, "PUTBUFI", "xcn"},
};

// The cast to unsigned char keeps std::toupper defined for bytes above 127. The size test comes
// first, so "MOVE" never matches "MOVEX".
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

// A linear search that returns the first entry with that opcode, or null when none has it.
const SourceOp* findSourceOp(std::uint8_t opcode) {
  for (const SourceOp& op : kOps)
    if (op.opcode == opcode) return &op;
  return nullptr;
}

// Case-insensitive, so "setdac" finds SETDAC; only a whole-name match counts, never a prefix.
const SourceOp* findSourceOp(std::string_view mnemonic) {
  for (const SourceOp& op : kOps)
    if (equalNoCase(op.mnemonic, mnemonic)) return &op;
  return nullptr;
}

// The span covers every entry, in the table's order.
std::span<const SourceOp> sourceOps() { return kOps; }

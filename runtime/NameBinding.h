#pragma once
// Binding the fixed names an operation group uses to the numbers of the
// current family file: function names give function numbers, buffer names
// references to the kernel's 32-byte buffer cells, variable names
// references to the value fields of the kernel's parameters.
//
// The binding talks to the kernel through TBindingCells, so that it does not
// depend on the kernel class.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TDNCol;

// The number of an unbound name (also the initial value of function slots).
inline constexpr std::uint16_t kUnboundName = 0xFFFF;

// Looks `name` up; a missing name is reported as "The internal defined name
// '%s' doesn't exist !" and gives kUnboundName.
std::uint16_t lookupDefinedName(const TDNCol& table, std::string_view name);

// Where bindings point: the kernel's cells and parameter values.
class TBindingCells {
 public:
  virtual ~TBindingCells() = default;
  // Buffer cell n (32 bytes), or null when there is none.
  virtual std::uint8_t* bufferCell(std::uint16_t n) = 0;
  // The value field of parameter n, or null when the parameter does not
  // exist.
  virtual std::uint32_t* parameterValue(std::uint16_t n) = 0;
};

class TNameBinder {
 public:
  TNameBinder(const TDNCol& names, TBindingCells& cells) : names_(names), cells_(cells) {}

  std::uint16_t bindFunction(std::string_view name) const { return lookupDefinedName(names_, name); }
  // Null when the name is missing or the cell does not exist.
  std::uint8_t* bindBuffer(std::string_view name) const;
  // Null when the name is missing or the parameter does not exist.
  std::uint32_t* bindVariable(std::string_view name) const;
  // "_VAR_VPP" is bound only when its parameter exists: otherwise the slot
  // keeps its previous reference.
  void bindVariableInto(std::string_view name, std::uint32_t*& slot) const;

 private:
  const TDNCol& names_;
  TBindingCells& cells_;
};

// The kinds of defined names, told by their prefix.
enum class DefinedNameKind { Function, Buffer, Variable, Unknown };
DefinedNameKind definedNameKind(std::string_view name);

// Every defined name an operation group may bind (78 names).
std::span<const char* const> allDefinedNames();

// The names a group class binds, in binding order: the memory group's set
// with the class's additions and omissions. Unknown classes get the memory
// group's set.
std::vector<std::string> bindingSetFor(std::string_view groupClass);

/*
 * Holds the system panel's texts and checksum state, and turns them into a PanelPaint on each
 * repaint. Paint also reads g_Statistics for the counts and g_SystemState module roles for the
 * indicators. Texts are indexed by PanelText, and Count is ignored as a target.
 */
#include "shell/PanelModel.h"

#include "platform/Format.h"

using platform::PanelText;

// Roles 0-3 colour the background, roles 4-7 colour the text on button face, and any other role
// gives a grey, disabled indicator. Role 0 alone leaves the border as it is.
IndicatorLook LookForRole(std::uint8_t role) {
  using B = IndicatorLook::Border;
  switch (role) {
    case 0: return {kBlue, kButtonFace, true, B::Unchanged};
    case 1: return {kGreen, kButtonFace, true, B::On};
    case 2: return {kRed, kButtonFace, true, B::On};
    case 3: return {kSlate, kButtonFace, true, B::On};
    case 4: return {kButtonFace, kBlue, true, B::Off};
    case 5: return {kButtonFace, kGreen, true, B::Off};
    case 6: return {kButtonFace, kRed, true, B::Off};
    case 7: return {kButtonFace, kSlate, true, B::Off};
    default: return {kButtonFace, kGrey, false, B::Off};
  }
}

PanelModel::PanelModel() {
  // Every text starts as "None"; the constructor then overrides four of them.
  for (auto& t : m_Texts) t = "None";
  SetText(PanelText::ManufacturerLabel, "Manufacture Code : ");
  SetText(PanelText::DeviceLabel, "Device Code : ");
  SetText(PanelText::File, "No File");
  SetText(PanelText::Note, "No Note");
}

void PanelModel::SetText(PanelText which, std::string_view text) {
  // Count is the array size, not a slot, so writing it would overrun.
  if (which == PanelText::Count) return;
  m_Texts[static_cast<std::size_t>(which)] = std::string(text);
}

void PanelModel::ShowChecksum(std::uint32_t sum) {
  m_Checksum = sum;
  SetText(PanelText::Checksum, platform::formatMessage("%08Xh", sum));
}

// Both checksums start at 0, so the panel reads as unmodified until a different checksum is shown.
bool PanelModel::CheckModified() {
  m_Modified = m_SavedChecksum != m_Checksum;
  return m_Modified;
}

void PanelModel::MarkChecksumSaved() {
  m_SavedChecksum = m_Checksum;
  m_Modified = false;
}

PanelPaint PanelModel::Paint() {
  PanelPaint p;
  auto held = [&](PanelText t) -> const std::string& { return Text(t); };
  p.device = {"Device : ", held(PanelText::Device), kBlue};
  p.adapter = {"Adapter : ", held(PanelText::Adapter), kSlate};
  // The "User Input" text is stored, not only painted, so it stays after MarkChecksumSaved clears
  // the modified flag.
  if (m_Modified && held(PanelText::File) == "No File") SetText(PanelText::File, "User Input");
  p.file = {"File : ", held(PanelText::File), m_Modified ? kCyan : kSlate};
  p.note = {"Note : ", held(PanelText::Note), kCyan};
  p.type = {"Type : ", held(PanelText::Type), kSlate};
  p.pins = {"Pin : ", held(PanelText::Pins), kSlate};
  p.checksum = {"Check Sum : ", held(PanelText::Checksum), kSlate};
  // VCC, VPP and the two codes start blank; the mode fills what it shows.
  p.vcc = p.vpp = p.manufacturer = p.deviceCode = {"", "", kSlate};
  // Mode 2 shows the data size and vector count; the device code, VCC and VPP stay blank.
  if (m_DisplayMode == 2) {
    p.size = {"DataSize : ", held(PanelText::Size), kSlate};
    p.manufacturer = {"Vector : ", platform::formatMessage("%u", m_VectorCount), kSlate};
  } else {
    p.size = {"Size : ", held(PanelText::Size), kSlate};
    p.manufacturer = {held(PanelText::ManufacturerLabel), held(PanelText::ManufacturerCode), kSlate};
    p.deviceCode = {held(PanelText::DeviceLabel), held(PanelText::DeviceCode), kSlate};
    // Voltages are in hundredths: 500 shows "5.00V". Both start at -1, so until a positive value
    // is set, the held text, "None" at first, is shown.
    if (m_Vcc > 0) SetText(PanelText::Vcc, platform::formatMessage("%2.2fV", m_Vcc / 100.0));
    p.vcc = {"VCC : ", held(PanelText::Vcc), kSlate};
    // A non-positive VPP leaves its field blank, unlike VCC, which always shows its held text.
    if (m_Vpp > 0) {
      SetText(PanelText::Vpp, platform::formatMessage("%2.2fV", m_Vpp / 100.0));
      p.vpp = {"VPP : ", held(PanelText::Vpp), kSlate};
    }
  }
  p.currentCount = platform::formatMessage(": %d", g_Statistics.CurrentCount);
  p.currentFailure = platform::formatMessage(": %d", g_Statistics.CurrentFailure);
  for (int i = 0; i < kModules; ++i)
    p.modules[static_cast<std::size_t>(i)] = LookForRole(g_SystemState.ModuleRole[static_cast<std::size_t>(i)]);
  return p;
}

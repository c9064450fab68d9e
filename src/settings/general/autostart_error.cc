#include "settings/general/autostart_error.h"

namespace brevo::settings::general {

AutostartError AutostartError::read_failed(std::string_view cause) {
  return AutostartError(Kind::ReadFailed, "读取开机自启动状态失败: " + std::string(cause));
}
AutostartError AutostartError::enable_failed(std::string_view cause) {
  return AutostartError(Kind::EnableFailed, "启用开机自启动失败: " + std::string(cause));
}
AutostartError AutostartError::disable_failed(std::string_view cause) {
  return AutostartError(Kind::DisableFailed, "关闭开机自启动失败: " + std::string(cause));
}

std::string_view AutostartError::code() const {
  switch (kind_) {
    case Kind::ReadFailed: return "413001";
    case Kind::EnableFailed: return "413002";
    case Kind::DisableFailed: return "413003";
  }
  return "413001";
}

std::string AutostartError::message() const {
  switch (kind_) {
    case Kind::ReadFailed: return "读取开机自启动状态失败";
    case Kind::EnableFailed: return "启用开机自启动失败";
    case Kind::DisableFailed: return "关闭开机自启动失败";
  }
  return "读取开机自启动状态失败";
}

}  // namespace brevo::settings::general

#include "user_database.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <algorithm>

#include "big_endian.h"
#include "codes.h"

namespace orlin::sim {
namespace {

uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

QString NameToJson(const std::string& name) {
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

constexpr uint8_t kTemplateMagic[4] = {'S', 'I', 'M', 'T'};
constexpr size_t kNameAt = 6;
constexpr size_t kAdminAt = kNameAt + kNameFieldSize;

}  // namespace

std::vector<uint8_t> MakeTemplate(uint16_t id, const std::string& name, bool admin) {
  std::vector<uint8_t> bytes(kTemplateSize, 0);
  std::copy(std::begin(kTemplateMagic), std::end(kTemplateMagic), bytes.begin());
  PutBe16(&bytes[4], id);
  std::copy_n(name.begin(), std::min(name.size(), kNameFieldSize), bytes.begin() + kNameAt);
  bytes[kAdminAt] = admin ? 1 : 0;
  uint64_t seed = 0xCBF29CE484222325ULL ^ id;  // FNV-1a over the name and flag, from the ID
  for (unsigned char c : name) seed = (seed ^ c) * 0x100000001B3ULL;
  seed = (seed ^ bytes[kAdminAt]) * 0x100000001B3ULL;
  for (size_t i = kAdminAt + 1; i < kTemplateSize; i += 8) {
    uint64_t value = SplitMix64(seed);
    for (size_t k = 0; k < 8 && i + k < kTemplateSize; ++k)
      bytes[i + k] = static_cast<uint8_t>(value >> (8 * k));
  }
  return bytes;
}

bool RecordInTemplate(const std::vector<uint8_t>& faceTemplate, std::string& name, bool& admin) {
  if (faceTemplate.size() != kTemplateSize ||
      !std::equal(std::begin(kTemplateMagic), std::end(kTemplateMagic), faceTemplate.begin()) ||
      faceTemplate[kAdminAt] > 1)
    return false;
  const auto field = faceTemplate.begin() + kNameAt;
  name.assign(field, std::find(field, field + kNameFieldSize, uint8_t{0}));
  admin = faceTemplate[kAdminAt] == 1;
  return true;
}

UserDatabase::UserDatabase(size_t maxUsers, bool allowDuplicates)
    : maxUsers_(std::clamp<size_t>(maxUsers, 1, kMaxUserLimit)),
      allowDuplicates_(allowDuplicates) {}

const SimUser* UserDatabase::Find(uint16_t id) const {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

SimUser* UserDatabase::Find(uint16_t id) {
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

const SimUser* UserDatabase::FindByName(const std::string& name) const {
  for (const auto& [id, user] : users_)
    if (user.name == name) return &user;
  return nullptr;
}

uint16_t UserDatabase::LowestFreeId() const {
  uint16_t candidate = 1;
  for (const auto& [id, user] : users_) {
    if (id != candidate) break;
    ++candidate;
  }
  return candidate == kNoUserId ? 0 : candidate;
}

SimUser& UserDatabase::Add(uint16_t id, const std::string& name, bool admin) {
  SimUser user;
  user.id = id;
  user.name = name.substr(0, kNameFieldSize);
  user.admin = admin;
  user.faceTemplate = MakeTemplate(id, user.name, admin);
  return users_[id] = std::move(user);
}

void UserDatabase::AddNumberedUsers(size_t count) {
  for (size_t n = 1; n <= count && !Full(); ++n) {
    const auto id = static_cast<uint16_t>(n);
    if (Find(id) != nullptr) continue;
    Add(id, (n % 7 == 0 ? "Zo\xC3\xAB " : "User ") + std::to_string(n), n % 10 == 0);
  }
}

bool UserDatabase::Remove(uint16_t id) { return users_.erase(id) != 0; }

std::vector<uint16_t> UserDatabase::Ids() const {
  std::vector<uint16_t> ids;
  ids.reserve(users_.size());
  for (const auto& [id, user] : users_) ids.push_back(id);
  return ids;
}

std::vector<SimUser> UserDatabase::Users() const {
  std::vector<SimUser> all;
  all.reserve(users_.size());
  for (const auto& [id, user] : users_) all.push_back(user);
  return all;
}

bool UserDatabase::Load(const std::string& path, std::string* error) {
  QFile file(QString::fromStdString(path));
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly))
    return Fail(error, "cannot read " + path + ": " + file.errorString().toStdString());
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (doc.isNull())
    return Fail(error, path + " is not JSON: " + parseError.errorString().toStdString());
  if (!doc.isObject()) return Fail(error, path + ": the top level is not an object");
  const QJsonObject root = doc.object();

  std::map<uint16_t, SimUser> loaded;
  const QJsonArray users = root.value("users").toArray();
  for (const QJsonValue& value : users) {
    const QJsonObject entry = value.toObject();
    const int id = entry.value("id").toInt(-1);
    if (id < 1 || id >= kNoUserId)
      return Fail(error, path + ": a user has no valid \"id\" (1 to 65534)");
    if (loaded.count(static_cast<uint16_t>(id)) != 0)
      return Fail(error, path + ": user " + std::to_string(id) + " appears twice");
    const QString name = entry.value("name").toString();
    const QByteArray nameBytes = name.toLatin1();
    if (nameBytes.size() > static_cast<qsizetype>(kNameFieldSize) ||
        QString::fromLatin1(nameBytes) != name)
      return Fail(error, path + ": the name of user " + std::to_string(id) +
                             " is not a byte string of at most 32 bytes");
    SimUser user;
    user.id = static_cast<uint16_t>(id);
    user.name = nameBytes.toStdString();
    user.admin = entry.value("admin").toBool(false);
    if (entry.contains("template")) {
      const QByteArray bytes =
          QByteArray::fromBase64(entry.value("template").toString().toLatin1());
      if (bytes.size() != static_cast<qsizetype>(kTemplateSize))
        return Fail(error, path + ": the template of user " + std::to_string(id) + " is not " +
                               std::to_string(kTemplateSize) + " bytes");
      user.faceTemplate.assign(bytes.begin(), bytes.end());
    } else {
      user.faceTemplate = MakeTemplate(user.id, user.name, user.admin);
    }
    loaded[user.id] = std::move(user);
  }
  if (loaded.size() > maxUsers_)
    return Fail(error, path + " holds " + std::to_string(loaded.size()) +
                           " users, more than the maximum of " + std::to_string(maxUsers_));
  users_ = std::move(loaded);
  if (root.contains("allow_duplicates")) allowDuplicates_ = root.value("allow_duplicates").toBool();
  return true;
}

bool UserDatabase::Save(const std::string& path, std::string* error) const {
  QJsonArray users;
  for (const auto& [id, user] : users_) {
    QJsonObject entry;
    entry.insert("id", id);
    entry.insert("name", NameToJson(user.name));
    entry.insert("admin", user.admin);
    const QByteArray bytes(reinterpret_cast<const char*>(user.faceTemplate.data()),
                           static_cast<qsizetype>(user.faceTemplate.size()));
    entry.insert("template", QString::fromLatin1(bytes.toBase64()));
    users.append(entry);
  }
  QJsonObject root;
  root.insert("allow_duplicates", allowDuplicates_);
  root.insert("users", users);

  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly))
    return Fail(error, "cannot write " + path + ": " + file.errorString().toStdString());
  file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
  if (!file.commit())
    return Fail(error, "cannot write " + path + ": " + file.errorString().toStdString());
  return true;
}

}  // namespace orlin::sim

#include "server/directory_redis/redis_directory.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace duelrun::directory {

namespace {

using redis::RedisReply;
using redis::RedisScript;

// Shared by every script: ARGV[1] is the key prefix.
constexpr std::string_view kPrelude = R"lua(
local P = ARGV[1]
local function room_key(version, name) return string.len(version) .. ':' .. version .. name end
local function shard_key(id) return P .. 'shard:' .. id end
local function info(id)
  local f = redis.call('HMGET', shard_key(id), 'service', 'address', 'load')
  if not f[1] then return false end
  return {id, f[1], f[2], f[3]}
end
local function alive(id) return redis.call('EXISTS', shard_key(id)) == 1 end
local function drop_waiting(version, name)
  if redis.call('HDEL', P .. 'waiting', room_key(version, name)) == 1 then
    redis.call('ZREM', P .. 'wait:' .. version, name)
  end
end
local function offer(id, version, name, since)
  drop_waiting(version, name)
  redis.call('HSET', P .. 'waiting', room_key(version, name), id)
  redis.call('ZADD', P .. 'wait:' .. version, since, name)
end
)lua";

RedisScript script(std::string_view body) {
  std::string source(kPrelude);
  source += body;
  return RedisScript(std::move(source));
}

}  // namespace

struct RedisDirectory::Scripts {
  // ARGV: P, id, gen, service, address, load, ttl, replace, epoch, lease. Answers {code, epoch}: code
  // -1 when another registration holds the id (and `replace` is 0), 0 when the entry was made
  // anew, 1 when renewed; epoch names this Redis's data set, which a restarted Redis starts anew
  // (with the epoch the first caller offers).
  const RedisScript beat = script(R"lua(
local id, gen = ARGV[2], ARGV[3]
local epoch = redis.call('GET', P .. 'epoch')
if not epoch then
  epoch = ARGV[9]
  redis.call('SET', P .. 'epoch', epoch)
end
local held = redis.call('HGET', shard_key(id), 'gen')
if held and held ~= gen and ARGV[8] == '0' then return {-1, epoch} end
redis.call('HSET', shard_key(id), 'gen', gen, 'service', ARGV[4], 'address', ARGV[5], 'load', ARGV[6])
redis.call('PEXPIRE', shard_key(id), ARGV[7])
redis.call('SET', P .. 'lease:' .. id, '1', 'PX', ARGV[10])
redis.call('SADD', P .. 'shards:' .. ARGV[4], id)
if held == gen then return {1, epoch} end
return {0, epoch}
)lua");

  // ARGV: P, id, version, name. 1 when claimed, 0 when an alive shard holds the name.
  const RedisScript claim_name = script(R"lua(
local id, version, name = ARGV[2], ARGV[3], ARGV[4]
local key = room_key(version, name)
local holder = redis.call('HGET', P .. 'host', key)
if holder and alive(holder) then return 0 end
if holder then drop_waiting(version, name) end
redis.call('HSET', P .. 'host', key, id)
return 1
)lua");

  // ARGV: P, id, version, name.
  const RedisScript release_name = script(R"lua(
local id, version, name = ARGV[2], ARGV[3], ARGV[4]
local key = room_key(version, name)
if redis.call('HGET', P .. 'host', key) ~= id then return 0 end
redis.call('HDEL', P .. 'host', key)
drop_waiting(version, name)
return 1
)lua");

  // ARGV: P, version, name. The host's {id, service, address, load}, or nil.
  const RedisScript find_room = script(R"lua(
local holder = redis.call('HGET', P .. 'host', room_key(ARGV[2], ARGV[3]))
if not holder then return false end
return info(holder)
)lua");

  // ARGV: P, id, version, name, since.
  const RedisScript offer_room = script(R"lua(
offer(ARGV[2], ARGV[3], ARGV[4], ARGV[5])
return 1
)lua");

  // ARGV: P, id, version, name.
  const RedisScript withdraw_room = script(R"lua(
if redis.call('HGET', P .. 'waiting', room_key(ARGV[3], ARGV[4])) == ARGV[2] then drop_waiting(ARGV[3], ARGV[4]) end
return 1
)lua");

  // ARGV: P, version, token. Takes the oldest waiting room on an alive shard: {name, id, service,
  // address, load}, or nil. Rooms of dead shards stay where they are, for when they come back.
  // The claim is kept a minute under its token, so that a claimer whose answer was lost can put
  // the room back.
  const RedisScript claim_waiting = script(R"lua(
local version = ARGV[2]
local order = P .. 'wait:' .. version
local hosts = {}  -- each holder's info, or false when dead: a dead shard's many rooms cost one look
local start = 0
while true do
  local names = redis.call('ZRANGE', order, start, start + 63)
  if #names == 0 then return false end
  for _, name in ipairs(names) do
    local holder = redis.call('HGET', P .. 'waiting', room_key(version, name))
    if holder and hosts[holder] == nil then hosts[holder] = info(holder) end
    local host = holder and hosts[holder]
    if host then
      local since = redis.call('ZSCORE', order, name)
      drop_waiting(version, name)
      redis.call('SET', P .. 'claim:' .. ARGV[3], version .. '\n' .. name .. '\n' .. holder .. '\n' .. since, 'PX', 60000)
      return {name, host[1], host[2], host[3], host[4]}
    end
  end
  start = start + 64
end
)lua");

  // ARGV: P, token. A claim whose answer never reached its claimer: its room, if its shard still
  // hosts it and nobody offered it since, waits again where it was in the queue.
  const RedisScript unclaim = script(R"lua(
local key = P .. 'claim:' .. ARGV[2]
local claim = redis.call('GET', key)
if not claim then return 0 end
redis.call('DEL', key)
local version, name, holder, since = string.match(claim, '^(.-)\n(.-)\n(.-)\n(.*)$')
if not version then return 0 end
local room = room_key(version, name)
if redis.call('HGET', P .. 'host', room) ~= holder or redis.call('HEXISTS', P .. 'waiting', room) == 1 then return 0 end
offer(holder, version, name, since)
return 1
)lua");

  // ARGV: P, id, service, user, room.
  const RedisScript set_presence = script(R"lua(
redis.call('HSET', P .. 'presence:' .. ARGV[3] .. ':' .. ARGV[4], ARGV[2], ARGV[5])
return 1
)lua");

  // ARGV: P, id, service, user.
  const RedisScript clear_presence = script(R"lua(
redis.call('HDEL', P .. 'presence:' .. ARGV[3] .. ':' .. ARGV[4], ARGV[2])
return 1
)lua");

  // ARGV: P, id, user, places (0 removes the shard's entry).
  const RedisScript set_places = script(R"lua(
local key = P .. 'places:' .. ARGV[3]
if ARGV[4] == '0' then redis.call('HDEL', key, ARGV[2]) else redis.call('HSET', key, ARGV[2], ARGV[4]) end
return 1
)lua");

  // ARGV: P, user. The sum of the user's places on alive shards.
  const RedisScript places = script(R"lua(
local entries = redis.call('HGETALL', P .. 'places:' .. ARGV[2])
local total = 0
for j = 1, #entries, 2 do
  if info(entries[j]) then total = total + tonumber(entries[j + 1]) end
end
return total
)lua");

  // ARGV: P, service, users... One {user index, id, room, service, address, load} per place on
  // an alive shard.
  const RedisScript presence = script(R"lua(
local places = {}
for i = 3, #ARGV do
  local entries = redis.call('HGETALL', P .. 'presence:' .. ARGV[2] .. ':' .. ARGV[i])
  for j = 1, #entries, 2 do
    local shard = info(entries[j])
    if shard then table.insert(places, {i - 3, entries[j], entries[j + 1], shard[2], shard[3], shard[4]}) end
  end
end
return places
)lua");

  // ARGV: P, target id, message. Published only while the target is alive.
  const RedisScript post = script(R"lua(
if not alive(ARGV[2]) then return 0 end
return redis.call('PUBLISH', P .. 'inbox:' .. ARGV[2], 'm' .. ARGV[3])
)lua");

  // ARGV: P, service. Every alive shard's {id, service, address, load}; drops dead ids.
  const RedisScript alive_shards = script(R"lua(
local set = P .. 'shards:' .. ARGV[2]
local found = {}
for _, id in ipairs(redis.call('SMEMBERS', set)) do
  local shard = info(id)
  if shard then table.insert(found, shard) else redis.call('SREM', set, id) end
end
return found
)lua");

  // ARGV: P, id, gen, service, then the shard's state as in `restore`. Drops the registration
  // and its entries, unless another registration holds the id by now.
  const RedisScript unregister = script(R"lua(
local id, gen, service = ARGV[2], ARGV[3], ARGV[4]
if redis.call('HGET', shard_key(id), 'gen') ~= gen then return 0 end
redis.call('DEL', shard_key(id), P .. 'lease:' .. id)
redis.call('SREM', P .. 'shards:' .. service, id)
local i = 5
local rooms = tonumber(ARGV[i]); i = i + 1
for _ = 1, rooms do
  local key = room_key(ARGV[i], ARGV[i + 1])
  if redis.call('HGET', P .. 'host', key) == id then redis.call('HDEL', P .. 'host', key) end
  i = i + 2
end
local waiting = tonumber(ARGV[i]); i = i + 1
for _ = 1, waiting do
  if redis.call('HGET', P .. 'waiting', room_key(ARGV[i], ARGV[i + 1])) == id then drop_waiting(ARGV[i], ARGV[i + 1]) end
  i = i + 3
end
local users = tonumber(ARGV[i]); i = i + 1
for _ = 1, users do
  redis.call('HDEL', P .. 'presence:' .. service .. ':' .. ARGV[i], id)
  i = i + 2
end
return 1
)lua");

  // ARGV: P, batch. Deletes the entries of shards whose lease is gone (silent for longer than
  // the daemon can be expected to come back), a batch of each kind per call, resuming where
  // the last call stopped.
  const RedisScript sweep = script(R"lua(
local batch = ARGV[2]
local function gone(id) return redis.call('EXISTS', P .. 'lease:' .. id) == 0 end
-- One step of a SCAN-like command whose cursor is kept under sweep:KIND.
local function step(kind, command, ...)
  local cursor_key = P .. 'sweep:' .. kind
  local cursor = redis.call('GET', cursor_key) or '0'
  local reply
  if command == 'SCAN' then
    reply = redis.call('SCAN', cursor, ...)
  else
    reply = redis.call('HSCAN', P .. kind, cursor, ...)
  end
  redis.call('SET', cursor_key, reply[1])
  return reply[2]
end
local swept = 0
local hosts = step('host', 'HSCAN', 'COUNT', batch)
for j = 1, #hosts, 2 do
  if gone(hosts[j + 1]) then redis.call('HDEL', P .. 'host', hosts[j]); swept = swept + 1 end
end
local waiting = step('waiting', 'HSCAN', 'COUNT', batch)
for j = 1, #waiting, 2 do
  if gone(waiting[j + 1]) then
    local key = waiting[j]
    local colon = string.find(key, ':', 1, true)
    local length = tonumber(string.sub(key, 1, colon - 1))
    drop_waiting(string.sub(key, colon + 1, colon + length), string.sub(key, colon + 1 + length))
    swept = swept + 1
  end
end
local pattern = string.gsub(P, '([%*%?%[%]\\])', '\\%1') .. 'presence:*'
local users = step('presence', 'SCAN', 'MATCH', pattern, 'COUNT', batch)
for _, key in ipairs(users) do
  local entries = redis.call('HKEYS', key)
  for _, id in ipairs(entries) do
    if gone(id) then redis.call('HDEL', key, id); swept = swept + 1 end
  end
end
return swept
)lua");

  // ARGV: P, id, gen, service, then the rooms (count, version and name each), the waiting
  // rooms (count, version, name and since each) and the presence (count, user and room each).
  // Writes them back where no alive shard took their place meanwhile.
  const RedisScript restore = script(R"lua(
local id, service = ARGV[2], ARGV[4]
local function free(hash, key)
  local holder = redis.call('HGET', P .. hash, key)
  return not holder or holder == id or not alive(holder)
end
local i = 5
local rooms = tonumber(ARGV[i]); i = i + 1
for _ = 1, rooms do
  local key = room_key(ARGV[i], ARGV[i + 1])
  if free('host', key) then redis.call('HSET', P .. 'host', key, id) end
  i = i + 2
end
local waiting = tonumber(ARGV[i]); i = i + 1
for _ = 1, waiting do
  if free('waiting', room_key(ARGV[i], ARGV[i + 1])) then offer(id, ARGV[i], ARGV[i + 1], ARGV[i + 2]) end
  i = i + 3
end
local users = tonumber(ARGV[i]); i = i + 1
for _ = 1, users do
  redis.call('HSET', P .. 'presence:' .. service .. ':' .. ARGV[i], id, ARGV[i + 1])
  i = i + 2
end
return 1
)lua");
};

struct RedisDirectory::Inbox {
  std::mutex mutex;
  std::condition_variable synced;
  std::vector<std::string> messages;
  std::uint64_t sync_seen = 0;
};

namespace {

std::optional<Service> service_of(std::string_view name) {
  for (Service service : {Service::Room, Service::Chat})
    if (service_name(service) == name) return service;
  return std::nullopt;
}

std::uint32_t load_of(const RedisReply& reply) {
  return static_cast<std::uint32_t>(std::clamp<long long>(reply.as_integer().value_or(0), 0, UINT32_MAX));
}

// A shard from the {id, service, address, load} the scripts answer.
std::optional<ShardInfo> shard_from(const RedisReply& reply, std::size_t first = 0) {
  if (reply.type != RedisReply::Type::Array || reply.elements.size() < first + 4) return std::nullopt;
  const auto& e = reply.elements;
  const auto service = service_of(e[first + 1].text);
  if (!service) return std::nullopt;
  return ShardInfo{e[first].text, *service, e[first + 2].text, load_of(e[first + 3])};
}

redis::RedisOptions connection_options(const RedisDirectoryOptions& options, std::chrono::milliseconds timeout,
                                       bool in_background = false) {
  redis::RedisOptions redis;
  redis.reconnect_in_background = in_background;
  redis.address = options.address;
  redis.connect_timeout = timeout;
  redis.command_timeout = timeout;
  redis.retry_interval = options.retry_interval;
  return redis;
}

std::string random_generation() {
  std::random_device entropy;
  const std::uint64_t value = (std::uint64_t{entropy()} << 32) | entropy();
  return std::to_string(value);
}

}  // namespace

class RedisDirectory::Handle final : public ShardDirectory {
 public:
  Handle(RedisDirectory& directory, ShardInfo info)
      : directory_(directory),
        scripts_(*directory.scripts_),
        info_(std::move(info)),
        generation_(random_generation()),
        channel_(directory.options_.prefix + "inbox:" + info_.id),
        inbox_(std::make_shared<Inbox>()),
        redis_(connection_options(directory.options_, directory.options_.shard_timeout, true)) {
    directory_.attach(channel_, inbox_);
    // Registration may wait longer than a shard's call: no loop runs yet.
    redis::RedisConnection registration(connection_options(directory.options_, directory.options_.query_timeout));
    if (const auto beat = registration.run(scripts_.beat, {}, beat_args(true)); beat && beat->elements.size() == 2)
      epoch_ = beat->elements[1].text;
    directory_.subscriber_.wait_until_subscribed(directory.options_.query_timeout);
    redis_.wait_until_connected(directory.options_.query_timeout);
  }

  ~Handle() override {
    flush();
    std::vector<std::string> args = base_args();
    append_state(args, false);
    redis_.run(scripts_.unregister, {}, args);
    directory_.detach(channel_, inbox_);
  }

  const ShardInfo& shard() const override { return info_; }

  void heartbeat(std::uint32_t load) override {
    info_.load = load;
    if (!flush()) return;
    const auto beat = redis_.run(scripts_.beat, {}, beat_args(false));
    if (!beat || beat->elements.size() != 2) return;
    if (beat->elements[0].integer < 0) return;  // replaced by a newer registration of this id
    // A new epoch is a Redis that lost its data: everything this shard holds goes back. The
    // entries of a shard that was only silent are still there and visible again now.
    const std::string& epoch = beat->elements[1].text;
    const bool lost_data = !epoch_.empty() && epoch != epoch_;
    epoch_ = epoch;
    if (lost_data || lost_writes_) restore();
    redis_.run(scripts_.sweep, {}, {directory_.options_.prefix, "100"});
  }

  NameClaim claim_room_name(std::string_view app_version, std::string_view name) override {
    if (!flush()) return NameClaim::Unreachable;
    const auto reply = redis_.run(scripts_.claim_name, {}, args({std::string(app_version), std::string(name)}));
    if (!reply || reply->is_error()) return NameClaim::Unreachable;
    if (reply->integer != 1) return NameClaim::Taken;
    rooms_.emplace(app_version, name);
    return NameClaim::Claimed;
  }

  void release_room_name(std::string_view app_version, std::string_view name) override {
    const RoomKey key{std::string(app_version), std::string(name)};
    if (rooms_.erase(key) == 0) return;
    waiting_.erase(key);
    write(scripts_.release_name, {key.first, key.second});
  }

  Found<ShardInfo> find_room(std::string_view app_version, std::string_view name) override {
    if (!flush()) return {false, {}};
    const auto reply = redis_.run(scripts_.find_room, {}, {directory_.options_.prefix, std::string(app_version), std::string(name)});
    if (!reply || reply->is_error()) return {false, {}};
    return {true, shard_from(*reply)};
  }

  void offer_waiting_room(std::string_view app_version, std::string_view name, std::int64_t since_ms) override {
    const RoomKey key{std::string(app_version), std::string(name)};
    waiting_[key] = since_ms;
    write(scripts_.offer_room, {key.first, key.second, std::to_string(since_ms)}, DirectoryStep::OfferWaitingRoom);
  }

  void withdraw_waiting_room(std::string_view app_version, std::string_view name) override {
    const RoomKey key{std::string(app_version), std::string(name)};
    waiting_.erase(key);
    write(scripts_.withdraw_room, {key.first, key.second});
  }

  Found<WaitingRoom> claim_waiting_room(std::string_view app_version) override {
    if (!flush()) return {false, {}};
    const std::string token = info_.id + "/" + generation_ + "/" + std::to_string(++claims_);
    const auto reply =
        run(DirectoryStep::ClaimWaitingRoom, scripts_.claim_waiting, {directory_.options_.prefix, std::string(app_version), token});
    if (!reply) {
      // Redis may have taken the room off the list and only the answer been lost: nobody
      // else would ever offer it again, so the claim is undone once Redis answers.
      unclaims_.push_back(token);
      return {false, {}};
    }
    if (reply->is_error()) return {false, {}};
    const auto host = shard_from(*reply, 1);
    if (!host) return {};
    // A room of this shard leaves its own list too: the shard offers it again if it still waits.
    if (host->id == info_.id) waiting_.erase(RoomKey{std::string(app_version), reply->elements[0].text});
    return {true, WaitingRoom{reply->elements[0].text, *host}};
  }

  void set_places(std::string_view user_id, std::size_t places) override {
    write(scripts_.set_places, {std::string(user_id), std::to_string(places)});
  }

  Found<std::size_t> places(std::string_view user_id) override {
    if (!flush()) return {false, {}};
    const auto reply = redis_.run(scripts_.places, {}, {directory_.options_.prefix, std::string(user_id)});
    if (!reply || reply->is_error()) return {false, {}};
    const auto total = reply->as_integer();
    if (!total || *total < 0) return {false, {}};
    return {true, static_cast<std::size_t>(*total)};
  }

  void set_presence(std::string_view user_id, std::string_view room) override {
    presence_[std::string(user_id)] = std::string(room);
    write(scripts_.set_presence, {std::string(service_name(info_.service)), std::string(user_id), std::string(room)});
  }

  void clear_presence(std::string_view user_id) override {
    if (presence_.erase(std::string(user_id)) == 0) return;
    write(scripts_.clear_presence, {std::string(service_name(info_.service)), std::string(user_id)});
  }

  Found<std::vector<Presence>> presence(const std::vector<std::string>& user_ids) override {
    if (!flush()) return {false, {}};
    std::vector<std::string> words{directory_.options_.prefix, std::string(service_name(info_.service))};
    words.insert(words.end(), user_ids.begin(), user_ids.end());
    const auto reply = redis_.run(scripts_.presence, {}, words);
    if (!reply || reply->is_error()) return {false, {}};
    struct Place {
      long long user;
      Presence presence;
    };
    std::vector<Place> places;
    for (const auto& entry : reply->elements) {
      if (entry.elements.size() < 6) continue;
      const auto index = entry.elements[0].as_integer().value_or(-1);
      if (index < 0 || static_cast<std::size_t>(index) >= user_ids.size()) continue;
      // {index, id, room, service, address, load}: the shard's fields follow the room.
      RedisReply shard_fields;
      shard_fields.type = RedisReply::Type::Array;
      shard_fields.elements = {entry.elements[1], entry.elements[3], entry.elements[4], entry.elements[5]};
      const auto shard = shard_from(shard_fields);
      if (!shard) continue;
      places.push_back({index, Presence{user_ids[static_cast<std::size_t>(index)], *shard, entry.elements[2].text}});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      return a.user != b.user ? a.user < b.user : a.presence.shard.id < b.presence.shard.id;
    });
    std::vector<Presence> found;
    found.reserve(places.size());
    for (auto& place : places) found.push_back(std::move(place.presence));
    return {true, std::move(found)};
  }

  void post(std::string_view shard_id, std::string message) override {
    // Mail is not kept for later: a message that cannot go now is lost, as to a dead shard.
    if (!flush()) return;
    redis_.run(scripts_.post, {}, {directory_.options_.prefix, std::string(shard_id), std::move(message)});
  }

  std::vector<std::string> take_inbox() override {
    std::vector<std::string> messages;
    const std::lock_guard lock(inbox_->mutex);
    messages.swap(inbox_->messages);
    return messages;
  }

 private:
  using RoomKey = std::pair<std::string, std::string>;  // app version, name
  struct Write {
    const RedisScript* script;
    std::vector<std::string> args;
    DirectoryStep step = DirectoryStep::Other;
  };
  // Writes that did not reach Redis, at most this many; past it the oldest go, and the
  // write-back after the next heartbeat restores what the handle holds.
  static constexpr std::size_t kMaxPending = 10000;

  std::vector<std::string> base_args() const {
    return {directory_.options_.prefix, info_.id, generation_, std::string(service_name(info_.service))};
  }
  std::vector<std::string> args(std::vector<std::string> rest) const {
    std::vector<std::string> words{directory_.options_.prefix, info_.id};
    words.insert(words.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return words;
  }
  std::vector<std::string> beat_args(bool replace) const {
    return {directory_.options_.prefix, info_.id, generation_, std::string(service_name(info_.service)), info_.address,
            std::to_string(info_.load), std::to_string(directory_.options_.ttl.count()), replace ? "1" : "0",
            generation_, std::to_string(directory_.options_.forget_after.count())};
  }
  // The rooms, waiting rooms and presence this handle holds, as `restore` and `unregister` read them.
  void append_state(std::vector<std::string>& words, bool with_since) const {
    words.push_back(std::to_string(rooms_.size()));
    for (const auto& [version, name] : rooms_) words.insert(words.end(), {version, name});
    words.push_back(std::to_string(waiting_.size()));
    for (const auto& [key, since] : waiting_)
      words.insert(words.end(), {key.first, key.second, with_since ? std::to_string(since) : std::string()});
    words.push_back(std::to_string(presence_.size()));
    for (const auto& [user, room] : presence_) words.insert(words.end(), {user, room});
  }

  void restore() {
    std::vector<std::string> words = base_args();
    append_state(words, true);
    const auto reply = redis_.run(scripts_.restore, {}, words);
    lost_writes_ = !reply || reply->is_error();
  }

  void write(const RedisScript& script, std::vector<std::string> rest, DirectoryStep step = DirectoryStep::Other) {
    if (pending_.size() >= kMaxPending) {
      pending_.pop_front();
      lost_writes_ = true;
    }
    pending_.push_back({&script, args(std::move(rest)), step});
    flush();
  }

  // One script on the shard's connection, through the options' fault hook when it has one.
  std::optional<redis::RedisReply> run(DirectoryStep step, const RedisScript& script, const std::vector<std::string>& words) {
    const auto& fault = directory_.options_.fault;
    const auto lost = fault ? fault(step) : std::nullopt;
    if (lost == LostAt::BeforeSending) return std::nullopt;
    auto reply = redis_.run(script, {}, words);
    if (lost == LostAt::AfterRunning) return std::nullopt;
    return reply;
  }

  // Undoes the claims whose answers were lost, then sends the waiting writes in order; false
  // when Redis is out of reach.
  bool flush() {
    while (!unclaims_.empty()) {
      if (!run(DirectoryStep::Unclaim, scripts_.unclaim, {directory_.options_.prefix, unclaims_.front()})) return false;
      unclaims_.pop_front();
    }
    while (!pending_.empty()) {
      const auto reply = run(pending_.front().step, *pending_.front().script, pending_.front().args);
      if (!reply) return false;
      pending_.pop_front();
    }
    return true;
  }

  RedisDirectory& directory_;
  const Scripts& scripts_;
  ShardInfo info_;
  const std::string generation_;
  const std::string channel_;
  const std::shared_ptr<Inbox> inbox_;
  redis::RedisConnection redis_;
  std::set<RoomKey> rooms_;
  std::map<RoomKey, std::int64_t> waiting_;
  std::map<std::string, std::string> presence_;
  std::deque<Write> pending_;
  std::deque<std::string> unclaims_;  // tokens of claims whose answers were lost
  std::uint64_t claims_ = 0;
  std::string epoch_;          // of the Redis data set this handle last wrote into
  bool lost_writes_ = false;  // some writes were dropped from pending_: write everything back
};

RedisDirectory::RedisDirectory(RedisDirectoryOptions options)
    : options_(std::move(options)),
      scripts_(std::make_unique<const Scripts>()),
      queries_(connection_options(options_, options_.query_timeout)),
      subscriber_(connection_options(options_, options_.query_timeout),
                  [this](const std::string& channel, const std::string& message) { deliver(channel, message); }) {}

RedisDirectory::~RedisDirectory() = default;

std::unique_ptr<ShardDirectory> RedisDirectory::register_shard(ShardInfo info) {
  return std::make_unique<Handle>(*this, std::move(info));
}

Found<std::vector<ShardInfo>> RedisDirectory::shards(Service service) {
  const auto reply = queries_.run(scripts_->alive_shards, {}, {options_.prefix, std::string(service_name(service))});
  if (!reply || reply->is_error()) return {false, {}};
  std::vector<ShardInfo> found;
  for (const auto& entry : reply->elements)
    if (auto shard = shard_from(entry)) found.push_back(std::move(*shard));
  std::sort(found.begin(), found.end(), [](const ShardInfo& a, const ShardInfo& b) { return a.id < b.id; });
  return {true, std::move(found)};
}

Found<ShardInfo> RedisDirectory::least_loaded(Service service) {
  auto all = shards(service);
  if (!all.reachable) return {false, {}};
  if (all.value->empty()) return {};
  // By id already, so the first of equal loads is the lowest id.
  const auto best = std::min_element(all.value->begin(), all.value->end(),
                                     [](const ShardInfo& a, const ShardInfo& b) { return a.load < b.load; });
  return {true, *best};
}

void RedisDirectory::attach(const std::string& channel, std::shared_ptr<Inbox> inbox) {
  {
    const std::lock_guard lock(inboxes_mutex_);
    inboxes_[channel] = std::move(inbox);
  }
  subscriber_.subscribe(channel);
}

void RedisDirectory::detach(const std::string& channel, const std::shared_ptr<Inbox>& inbox) {
  const std::lock_guard lock(inboxes_mutex_);
  const auto it = inboxes_.find(channel);
  if (it == inboxes_.end() || it->second != inbox) return;  // a newer handle of the id took the channel
  inboxes_.erase(it);
  subscriber_.unsubscribe(channel);
}

void RedisDirectory::deliver(const std::string& channel, const std::string& message) {
  std::shared_ptr<Inbox> inbox;
  {
    const std::lock_guard lock(inboxes_mutex_);
    const auto it = inboxes_.find(channel);
    if (it == inboxes_.end() || message.empty()) return;
    inbox = it->second;
  }
  const std::lock_guard lock(inbox->mutex);
  if (message.front() == 'm') {
    inbox->messages.push_back(message.substr(1));
  } else if (message.front() == 's') {
    std::uint64_t marker = 0;
    std::from_chars(message.data() + 1, message.data() + message.size(), marker);
    inbox->sync_seen = std::max(inbox->sync_seen, marker);
    inbox->synced.notify_all();
  }
}

bool RedisDirectory::settle(std::chrono::milliseconds timeout) {
  // Redis runs commands one at a time and sends a subscriber its messages in that order, so
  // once a marker published now has arrived, every message posted before it has too.
  std::vector<std::pair<std::shared_ptr<Inbox>, std::uint64_t>> markers;
  {
    const std::lock_guard lock(inboxes_mutex_);
    for (const auto& [channel, inbox] : inboxes_) {
      const std::uint64_t marker = ++next_sync_;
      std::string message = "s";
      message += std::to_string(marker);
      if (!queries_.command({"PUBLISH", channel, message})) return false;
      markers.emplace_back(inbox, marker);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& [inbox, marker] : markers) {
    std::unique_lock lock(inbox->mutex);
    // (clang 14 captures no structured binding)
    if (!inbox->synced.wait_until(lock, deadline, [&in = *inbox, m = marker] { return in.sync_seen >= m; })) return false;
  }
  return true;
}

}  // namespace duelrun::directory

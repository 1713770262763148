/*
 * Pins the protobuf schemas to the bytes, names and numbers that the library relies on. Messages
 * are serialised and compared with literal bytes, and literal bytes are parsed back to check
 * values and field presence. The generated descriptor pool is then searched by name, and the
 * schema's network identifiers are compared with the library's own enumeration. A changed field
 * number, field type or enumerator therefore shows up here as a failed comparison or a compile
 * error.
 */
#include "velnor/communication/message/network.h"
#include "velnor/protocols/commands/generic/v1/client_id.pb.h"
#include "velnor/protocols/commands/network/v1/mutex.pb.h"
#include "velnor/protocols/commands/network/v1/networks.pb.h"
#include "velnor/protocols/common/v1/proto_header.pb.h"

#include <cstdint>
#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velnor {
namespace {

using Bytes = std::vector<uint8_t>;

// SerializeAsString returns the raw encoding in a std::string; copying it into bytes lets it be
// compared with literals above 0x7F without sign trouble.
Bytes serialise(const google::protobuf::MessageLite& message) {
	const std::string text = message.SerializeAsString();
	return Bytes(text.begin(), text.end());
}

// A tag byte is the field number times eight plus the wire type, so 0x08, 0x10, 0x18 and 0x20 are
// fields 1 to 4 as varints, each followed by its value.
TEST(ProtoSchemas, SerialiseToTheDeviceEncoding) {
	common::v1::ProtoHeader header;
	header.set_proto_id(common::v1::PROTO_ID_NETWORK_MUTEX);
	header.set_version(1);
	header.set_api_command(common::v1::PROTO_API_CMD_GET);
	header.set_auth_method(common::v1::PROTO_API_AUTH_NONE);
	EXPECT_EQ(serialise(header), (Bytes{0x08, 0x03, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01}));

	// The plain fields are left out at zero, the optional ones are written
	// whenever set.
	common::v1::ProtoHeader zeroHeader;
	// Field 3 tracks presence, so setting it to zero still writes 0x18 0x00, while the three
	// untouched fields write nothing.
	zeroHeader.set_api_command(common::v1::PROTO_API_CMD_UNSPECIFIED);
	EXPECT_EQ(serialise(zeroHeader), (Bytes{0x18, 0x00}));

	commands::generic::v1::ClientId clientId;
	EXPECT_EQ(serialise(clientId), Bytes{});
	clientId.set_client_id(0);
	EXPECT_EQ(serialise(clientId), (Bytes{0x08, 0x00}));

	// A repeated enum is packed: 0x0A is field 1 with a length, 0x02 the two bytes that follow,
	// then the identifiers 1 and 0x2A, which is 42.
	commands::network::v1::NetworkMutex ids;
	ids.add_network_ids(commands::network::v1::DWCAN_01);
	ids.add_network_ids(commands::network::v1::DWCAN_02);
	EXPECT_EQ(serialise(ids), (Bytes{0x0A, 0x02, 0x01, 0x2A}));

	commands::network::v1::NetworkMutex global;
	global.set_global(true);
	EXPECT_EQ(serialise(global), (Bytes{0x30, 0x01}));

	// Both values are zero but were set explicitly, so both are written: 0x28 is field 5 and 0x38
	// is field 7.
	commands::network::v1::NetworkMutex falseFlags;
	falseFlags.set_release(false);
	falseFlags.set_type(commands::network::v1::Shared);
	EXPECT_EQ(serialise(falseFlags), (Bytes{0x28, 0x00, 0x38, 0x00}));
}

TEST(ProtoSchemas, ParsingTellsWhetherOptionalFieldsWerePresent) {
	commands::network::v1::NetworkMutex mutex;
	// Three packed identifiers come first, then field 8 with the value 4, then field 2 with 0.
	// Field 8 stands before field 2 on purpose of the check: a parser must take fields in any
	// order. The identifiers keep their order and the repeated 2.
	const Bytes bytes{0x0A, 0x03, 0x02, 0x01, 0x02, 0x40, 0x04, 0x10, 0x00};
	ASSERT_TRUE(mutex.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
	EXPECT_THAT(mutex.network_ids(), testing::ElementsAre(2, 1, 2));
	EXPECT_TRUE(mutex.has_event());
	EXPECT_EQ(mutex.event(), commands::network::v1::Acquired);
	// A client identifier of 0 that was sent must be told apart from one that was not; the value
	// alone cannot do that.
	EXPECT_TRUE(mutex.has_client_id());
	EXPECT_EQ(mutex.client_id(), 0u);
	EXPECT_FALSE(mutex.has_priority());
	EXPECT_FALSE(mutex.has_global());

	common::v1::ProtoHeader header;
	// Ends after the tag 0x10, whose value is missing, so parsing must report failure.
	const Bytes truncated{0x08, 0x03, 0x10};
	EXPECT_FALSE(header.ParseFromArray(truncated.data(), static_cast<int>(truncated.size())));
}

TEST(ProtoSchemas, AreRegisteredWithTheGeneratedPool) {
	// Referencing the classes links their registration in.
	const auto* pool = google::protobuf::DescriptorPool::generated_pool();
	// Compares addresses: the pool must hold the very descriptor that the class returns, not an
	// equal copy.
	EXPECT_EQ(pool->FindMessageTypeByName("common.v1.ProtoHeader"), common::v1::ProtoHeader::descriptor());
	EXPECT_NE(pool->FindMessageTypeByName("common.v1.AuthMdSha256"), nullptr);
	EXPECT_EQ(pool->FindMessageTypeByName("commands.generic.v1.ClientId"),
	          commands::generic::v1::ClientId::descriptor());
	EXPECT_EQ(pool->FindMessageTypeByName("commands.network.v1.NetworkMutex"),
	          commands::network::v1::NetworkMutex::descriptor());
	for (const char* file : {"common/v1/proto_header.proto", "commands/generic/v1/client_id.proto",
	                         "commands/network/v1/networks.proto", "commands/network/v1/mutex.proto"})
		EXPECT_NE(pool->FindFileByName(file), nullptr) << file;

	const auto* networks = commands::network::v1::NetworkId_descriptor();
	// Equals the number of names compared in the next test. A new identifier needs this count
	// raised and a line added there.
	EXPECT_EQ(networks->value_count(), 72);
	// The numbers are literals, so renumbering the schema and the library together would still
	// fail here.
	struct {
		const char* name;
		int number;
	} const samples[] = {{"ARVEX", 0},      {"ISO9141_02", 14}, {"LSFTCAN_02", 99}, {"ETHERNET_02", 520},
	                     {"DWCAN_16", 541}, {"MDIO_08", 552},   {"AE_16", 556},     {"LIN_16", 570}};
	for (const auto& sample : samples) {
		const auto* value = networks->FindValueByName(sample.name);
		// Fatal, because the next line dereferences the result and an unknown name gives null.
		ASSERT_NE(value, nullptr) << sample.name;
		EXPECT_EQ(value->number(), sample.number) << sample.name;
	}
}

// Identifiers are copied between the library and the schema unchanged, so
// both enumerations must agree name for name.
TEST(ProtoSchemas, NetworkIdsMatchTheLibraryNetIds) {
// The one name is looked up in both enumerations and printed on failure. A name missing from
// either side stops the build instead of failing the test. The casts are needed to compare two
// different enum types.
#define EXPECT_SAME_NUMBER(name) EXPECT_EQ(static_cast<int>(Network::NetID::name), commands::network::v1::name) << #name
	// Each identifier has its own line, because a sample could miss a single swapped pair; the
	// order of the lines does not matter.
	EXPECT_SAME_NUMBER(ARVEX);
	EXPECT_SAME_NUMBER(DWCAN_01);
	EXPECT_SAME_NUMBER(DWCAN_08);
	EXPECT_SAME_NUMBER(SWCAN_01);
	EXPECT_SAME_NUMBER(LSFTCAN_01);
	EXPECT_SAME_NUMBER(ISO9141_01);
	EXPECT_SAME_NUMBER(ISO9141_02);
	EXPECT_SAME_NUMBER(LIN_01);
	EXPECT_SAME_NUMBER(AE_01);
	EXPECT_SAME_NUMBER(AE_02);
	EXPECT_SAME_NUMBER(AE_03);
	EXPECT_SAME_NUMBER(ISO9141_03);
	EXPECT_SAME_NUMBER(DWCAN_02);
	EXPECT_SAME_NUMBER(DWCAN_03);
	EXPECT_SAME_NUMBER(AE_04);
	EXPECT_SAME_NUMBER(AE_05);
	EXPECT_SAME_NUMBER(ISO9141_04);
	EXPECT_SAME_NUMBER(LIN_02);
	EXPECT_SAME_NUMBER(LIN_03);
	EXPECT_SAME_NUMBER(LIN_04);
	EXPECT_SAME_NUMBER(DWCAN_04);
	EXPECT_SAME_NUMBER(DWCAN_05);
	EXPECT_SAME_NUMBER(SWCAN_02);
	EXPECT_SAME_NUMBER(AE_06);
	EXPECT_SAME_NUMBER(AE_07);
	EXPECT_SAME_NUMBER(AE_08);
	EXPECT_SAME_NUMBER(AE_09);
	EXPECT_SAME_NUMBER(AE_10);
	EXPECT_SAME_NUMBER(AE_11);
	EXPECT_SAME_NUMBER(LIN_05);
	EXPECT_SAME_NUMBER(FLEXRAY_01);
	EXPECT_SAME_NUMBER(FLEXRAY_02);
	EXPECT_SAME_NUMBER(AE_12);
	EXPECT_SAME_NUMBER(ETHERNET_01);
	EXPECT_SAME_NUMBER(DWCAN_06);
	EXPECT_SAME_NUMBER(DWCAN_07);
	EXPECT_SAME_NUMBER(LIN_06);
	EXPECT_SAME_NUMBER(LSFTCAN_02);
	EXPECT_SAME_NUMBER(ETHERNET_02);
	EXPECT_SAME_NUMBER(A2B_01);
	EXPECT_SAME_NUMBER(A2B_02);
	EXPECT_SAME_NUMBER(ETHERNET_03);
	EXPECT_SAME_NUMBER(DWCAN_09);
	EXPECT_SAME_NUMBER(DWCAN_10);
	EXPECT_SAME_NUMBER(DWCAN_11);
	EXPECT_SAME_NUMBER(DWCAN_12);
	EXPECT_SAME_NUMBER(DWCAN_13);
	EXPECT_SAME_NUMBER(DWCAN_14);
	EXPECT_SAME_NUMBER(DWCAN_15);
	EXPECT_SAME_NUMBER(DWCAN_16);
	EXPECT_SAME_NUMBER(LIN_07);
	EXPECT_SAME_NUMBER(LIN_08);
	EXPECT_SAME_NUMBER(MDIO_01);
	EXPECT_SAME_NUMBER(MDIO_02);
	EXPECT_SAME_NUMBER(MDIO_03);
	EXPECT_SAME_NUMBER(MDIO_04);
	EXPECT_SAME_NUMBER(MDIO_05);
	EXPECT_SAME_NUMBER(MDIO_06);
	EXPECT_SAME_NUMBER(MDIO_07);
	EXPECT_SAME_NUMBER(MDIO_08);
	EXPECT_SAME_NUMBER(AE_13);
	EXPECT_SAME_NUMBER(AE_14);
	EXPECT_SAME_NUMBER(AE_15);
	EXPECT_SAME_NUMBER(AE_16);
	EXPECT_SAME_NUMBER(LIN_09);
	EXPECT_SAME_NUMBER(LIN_10);
	EXPECT_SAME_NUMBER(LIN_11);
	EXPECT_SAME_NUMBER(LIN_12);
	EXPECT_SAME_NUMBER(LIN_13);
	EXPECT_SAME_NUMBER(LIN_14);
	EXPECT_SAME_NUMBER(LIN_15);
	EXPECT_SAME_NUMBER(LIN_16);
#undef EXPECT_SAME_NUMBER
}

} // namespace
} // namespace velnor

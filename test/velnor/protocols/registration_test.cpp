// A program that links the library but never names a schema's classes: the
// schemas must still be registered, as they are in tapwell.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ProtoRegistration, EverySchemaIsRegisteredWithoutBeingNamed) {
	const auto* pool = google::protobuf::DescriptorPool::generated_pool();
	for (const std::string file : {"common/v1/proto_header.proto", "commands/generic/v1/client_id.proto",
	                               "commands/network/v1/networks.proto", "commands/network/v1/mutex.proto"}) {
		SCOPED_TRACE(file);
		EXPECT_NE(pool->FindFileByName(file), nullptr);
	}
	EXPECT_NE(pool->FindMessageTypeByName("commands.network.v1.NetworkMutex"), nullptr);
	EXPECT_NE(pool->FindMessageTypeByName("commands.generic.v1.ClientId"), nullptr);
}

} // namespace

# The two commands: `make run` and `make test`. Everything else is a step of those.
.PHONY: run test deps web native native-test native-asan native-bench bench format

deps:
	scripts/install-deps

web: deps
	scripts/build-web

native: web
	scripts/build-native release

native-test: web
	scripts/build-native test

native-asan: web
	scripts/build-native asan

# The benches measure the shipped program's optimisation; this tree adds the test build's reach
# (automation, loopback servers) that drives it.
native-bench: web
	scripts/build-native bench

run: native
	scripts/run

test: native native-test native-asan
	scripts/test-all

bench: native native-bench
	scripts/bench-all

format:
	git ls-files 'src/*.cpp' 'src/*.h' 'patches/*.cpp' 'patches/*.h' 'bench/*.cpp' 'tools/*.cpp' | xargs -r clang-format -i

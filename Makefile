# The two commands: `make run` and `make test`. Everything else is a step of those.
.PHONY: run test deps web native native-test native-asan bench format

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

run: native
	scripts/run

test: native native-test native-asan
	scripts/test-all

bench: native native-test
	scripts/bench-all

format:
	git ls-files 'src/*.cpp' 'src/*.h' 'patches/*.cpp' 'patches/*.h' 'bench/*.cpp' 'tools/*.cpp' | xargs -r clang-format -i

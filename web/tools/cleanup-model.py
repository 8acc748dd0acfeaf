#!/usr/bin/python3
# Writes a small model in the noise-removal engine's shape for the checks: inputs "spec"
# [1, 1, bins, 2] and "state_in" [state_size], outputs "spec_e" (the spectrum times a gain) and
# "state_out" (the state plus one), with the settings in the
# file's metadata properties. Needs Debian's python3-onnx.
#
#   /usr/bin/python3 tools/cleanup-model.py <out.onnx> [--gain G] [--n-fft N] [--hop H]
#       [--window W] [--model-type T] [--drop KEY] [--set KEY=VALUE]
import argparse

import onnx
from onnx import TensorProto, helper

parser = argparse.ArgumentParser()
parser.add_argument('out')
parser.add_argument('--gain', type=float, default=1.0)
parser.add_argument('--n-fft', type=int, default=960)
parser.add_argument('--hop', type=int, default=480)
parser.add_argument('--window', type=int, default=None)
parser.add_argument('--model-type', default='dpdfnet')
parser.add_argument('--drop', action='append', default=[])
parser.add_argument('--set', action='append', default=[])
# Adds the first state value to every spectrum value, so the state each step was given shows.
parser.add_argument('--state-probe', action='store_true')
args = parser.parse_args()

bins = args.n_fft // 2 + 1
state_size = 16
props = {
    'model_type': args.model_type,
    'window_type': 'vorbis',
    'n_fft': str(args.n_fft),
    'hop_length': str(args.hop),
    'window_length': str(args.window or args.n_fft),
    'state_size': str(state_size),
    'erb_norm_init': '-60,-90,-120',
    'erb_norm_state_size': '8',
    'spec_norm_init': '0.001,0.0001',
}
for key in args.drop:
    props.pop(key, None)
for pair in args.set:
    key, value = pair.split('=', 1)
    props[key] = value

gain = helper.make_tensor('gain', TensorProto.FLOAT, [], [args.gain])
one = helper.make_tensor('one', TensorProto.FLOAT, [], [1.0])
first = helper.make_tensor('first', TensorProto.INT64, [1], [0])
if args.state_probe:
    spectrum = [
        helper.make_node('Mul', ['spec', 'gain'], ['scaled']),
        helper.make_node('Gather', ['state_in', 'first'], ['probe']),
        helper.make_node('Add', ['scaled', 'probe'], ['spec_e']),
    ]
else:
    spectrum = [helper.make_node('Mul', ['spec', 'gain'], ['spec_e'])]
graph = helper.make_graph(
    spectrum + [helper.make_node('Add', ['state_in', 'one'], ['state_out'])],
    'dpdfnet-shape',
    [helper.make_tensor_value_info('spec', TensorProto.FLOAT, [1, 1, bins, 2]), helper.make_tensor_value_info('state_in', TensorProto.FLOAT, [state_size])],
    [helper.make_tensor_value_info('spec_e', TensorProto.FLOAT, [1, 1, bins, 2]), helper.make_tensor_value_info('state_out', TensorProto.FLOAT, [state_size])],
    initializer=[gain, one] + ([first] if args.state_probe else []),
)
model = helper.make_model(graph, producer_name='tessellarium-checks', opset_imports=[helper.make_opsetid('', 13)])
model.ir_version = 8
for key, value in props.items():
    entry = model.metadata_props.add()
    entry.key = key
    entry.value = value
onnx.checker.check_model(model)
onnx.save(model, args.out)

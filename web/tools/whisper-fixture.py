#!/usr/bin/python3
# Writes a Whisper-shaped encoder and decoder for the engine's checks: the input and output names,
# the twelve-layer cache and the shapes of the real networks, with logits read from a table by
# position instead of a trained model. The encoder answers each 20 ms frame's mean log-mel value;
# the decoder lowers the no-speech logit as far as the window's frames differ, so a silent window
# still reads as silence while any sound in it does not.
#
#   /usr/bin/python3 tools/whisper-fixture.py <spec.json> <encoder.onnx> <decoder.onnx>
#
# spec: {"vocab": 51865, "noSpeech": 50362, "rows": [[[token, logit], ...], ...]}; row i gives the
# logits at decoder position i (every other token 0); positions past the table read its last row.
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LAYERS = 12
HEADS = 12
HEAD_SIZE = 64
HIDDEN = 8
FRAMES = 3000
MELS = 80


def save(model, path):
    model.ir_version = 8
    onnx.checker.check_model(model)
    with open(path, 'wb') as out:
        out.write(model.SerializeToString())


def encoder(path):
    nodes = [
        helper.make_node('ReduceMean', ['input_features'], ['per_frame'], axes=[1], keepdims=1),
        helper.make_node('Reshape', ['per_frame', 'pair_shape'], ['pairs']),
        helper.make_node('ReduceMean', ['pairs'], ['pooled'], axes=[2], keepdims=1),
        helper.make_node('MatMul', ['pooled', 'widen'], ['last_hidden_state']),
    ]
    graph = helper.make_graph(
        nodes, 'encoder',
        [helper.make_tensor_value_info('input_features', TensorProto.FLOAT, [1, MELS, FRAMES])],
        [helper.make_tensor_value_info('last_hidden_state', TensorProto.FLOAT, [1, FRAMES // 2, HIDDEN])],
        [numpy_helper.from_array(np.array([1, FRAMES // 2, 2], dtype=np.int64), 'pair_shape'),
         numpy_helper.from_array(np.ones((1, HIDDEN), dtype=np.float32), 'widen')])
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)]), path)


def decoder(spec, path):
    vocab = int(spec['vocab'])
    rows = spec['rows']
    slots = max(1, max(len(row) for row in rows))
    tokens = np.zeros((slots, len(rows)), dtype=np.int64)
    logits = np.zeros((slots, len(rows), 1), dtype=np.float32)
    for position, row in enumerate(rows):
        for slot, (token, value) in enumerate(row):
            tokens[slot, position] = token
            logits[slot, position, 0] = value
    bias = np.zeros((vocab,), dtype=np.float32)
    bias[int(spec['noSpeech'])] = -1000.0

    inputs = [
        helper.make_tensor_value_info('input_ids', TensorProto.INT64, [1, 'sequence']),
        helper.make_tensor_value_info('encoder_hidden_states', TensorProto.FLOAT, [1, 'frames', HIDDEN]),
        helper.make_tensor_value_info('use_cache_branch', TensorProto.BOOL, [1]),
    ]
    outputs = [helper.make_tensor_value_info('logits', TensorProto.FLOAT, [1, 'sequence', vocab])]
    nodes = [
        # Positions past_length .. past_length + n - 1 (scalars, as Range wants), clipped to the table.
        helper.make_node('Shape', ['past_key_values.0.decoder.key'], ['past_shape']),
        helper.make_node('Gather', ['past_shape', 'two'], ['past_length'], axis=0),
        helper.make_node('Shape', ['input_ids'], ['ids_shape']),
        helper.make_node('Gather', ['ids_shape', 'one'], ['count'], axis=0),
        helper.make_node('Add', ['past_length', 'count'], ['end']),
        helper.make_node('Range', ['past_length', 'end', 'one'], ['raw_positions']),
        helper.make_node('Min', ['raw_positions', 'last_row'], ['positions']),
        # Whether the window holds any sound: the spread of its frame values.
        helper.make_node('ReduceMax', ['encoder_hidden_states'], ['loudest'], keepdims=0),
        helper.make_node('ReduceMin', ['encoder_hidden_states'], ['quietest'], keepdims=0),
        helper.make_node('Sub', ['loudest', 'quietest'], ['spread']),
        helper.make_node('Mul', ['spread', 'speech_bias'], ['speech_row']),
        helper.make_node('Shape', ['input_ids'], ['sequence_shape']),
        helper.make_node('ConstantOfShape', ['sequence_shape'], ['zeros_row'], value=helper.make_tensor('z', TensorProto.FLOAT, [1], [0.0])),
        helper.make_node('Unsqueeze', ['zeros_row', 'minus_one'], ['zeros_column']),
        helper.make_node('Add', ['zeros_column', 'speech_row'], ['with_speech']),
    ]
    total = 'with_speech'
    for slot in range(slots):
        nodes += [
            helper.make_node('Gather', [f'tokens_{slot}', 'positions'], [f'token_{slot}'], axis=0),
            helper.make_node('Gather', [f'values_{slot}', 'positions'], [f'value_{slot}'], axis=0),
            helper.make_node('OneHot', [f'token_{slot}', 'depth', 'off_on'], [f'hot_{slot}'], axis=-1),
            helper.make_node('Mul', [f'hot_{slot}', f'value_{slot}'], [f'scaled_{slot}']),
            helper.make_node('Unsqueeze', [f'scaled_{slot}', 'zero'], [f'batched_{slot}']),
            helper.make_node('Add', [total, f'batched_{slot}'], [f'sum_{slot}']),
        ]
        total = f'sum_{slot}'
    nodes.append(helper.make_node('Identity', [total], ['logits']))

    initializers = [
        numpy_helper.from_array(np.array(2, dtype=np.int64), 'two'),
        numpy_helper.from_array(np.array(1, dtype=np.int64), 'one'),
        numpy_helper.from_array(np.array([0], dtype=np.int64), 'zero'),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), 'minus_one'),
        numpy_helper.from_array(np.array(len(rows) - 1, dtype=np.int64), 'last_row'),
        numpy_helper.from_array(np.array(vocab, dtype=np.int64), 'depth'),
        numpy_helper.from_array(np.array([0.0, 1.0], dtype=np.float32), 'off_on'),
        numpy_helper.from_array(bias, 'speech_bias'),
        numpy_helper.from_array(np.array([1, HEADS, 1, HEAD_SIZE], dtype=np.int64), 'cross_shape'),
    ]
    for slot in range(slots):
        initializers.append(numpy_helper.from_array(tokens[slot], f'tokens_{slot}'))
        initializers.append(numpy_helper.from_array(logits[slot], f'values_{slot}'))

    # The cache: the self-attention part grows by the new tokens, so positions follow it; the
    # cross-attention part is one step long, made from the encoder output.
    nodes += [
        helper.make_node('Shape', ['input_ids'], ['ids_shape_again']),
        helper.make_node('Gather', ['ids_shape_again', 'one_vector'], ['count_vector'], axis=0),
        helper.make_node('Concat', ['batch_heads', 'count_vector', 'head_size'], ['step_shape'], axis=0),
        helper.make_node('ConstantOfShape', ['step_shape'], ['step'], value=helper.make_tensor('z', TensorProto.FLOAT, [1], [0.0])),
        helper.make_node('ReduceMean', ['encoder_hidden_states'], ['cross_value'], keepdims=0),
        helper.make_node('Expand', ['cross_value', 'cross_shape'], ['cross']),
    ]
    initializers += [
        numpy_helper.from_array(np.array([1], dtype=np.int64), 'one_vector'),
        numpy_helper.from_array(np.array([1, HEADS], dtype=np.int64), 'batch_heads'),
        numpy_helper.from_array(np.array([HEAD_SIZE], dtype=np.int64), 'head_size'),
    ]
    for layer in range(LAYERS):
        for part in ('decoder', 'encoder'):
            for kind in ('key', 'value'):
                past = f'past_key_values.{layer}.{part}.{kind}'
                present = f'present.{layer}.{part}.{kind}'
                length = 'past_sequence' if part == 'decoder' else 'encoder_sequence'
                inputs.append(helper.make_tensor_value_info(past, TensorProto.FLOAT, [1, HEADS, length, HEAD_SIZE]))
                outputs.append(helper.make_tensor_value_info(present, TensorProto.FLOAT, [1, HEADS, None, HEAD_SIZE]))
                if part == 'decoder':
                    nodes.append(helper.make_node('Concat', [past, 'step'], [present], axis=2))
                else:
                    nodes.append(helper.make_node('Identity', ['cross'], [present]))
    graph = helper.make_graph(nodes, 'decoder', inputs, outputs, initializers)
    save(helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)]), path)


if __name__ == '__main__':
    spec_path, encoder_path, decoder_path = sys.argv[1:4]
    with open(spec_path, encoding='utf-8') as source:
        spec = json.load(source)
    encoder(encoder_path)
    decoder(spec, decoder_path)

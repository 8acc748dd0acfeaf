// Chilean names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'CL',
  language: 'Spanish',
  women: ['María', 'Catalina', 'Francisca', 'Valentina', 'Javiera', 'Constanza', 'Camila', 'Daniela', 'Fernanda', 'Sofía', 'Isidora', 'Antonia', 'Carolina', 'Paula', 'Josefa'],
  men: ['José', 'Juan', 'Luis', 'Carlos', 'Jorge', 'Cristóbal', 'Matías', 'Sebastián', 'Benjamín', 'Vicente', 'Diego', 'Felipe', 'Tomás', 'Joaquín', 'Agustín'],
  surnames: ['González', 'Muñoz', 'Rojas', 'Díaz', 'Pérez', 'Soto', 'Contreras', 'Silva', 'Martínez', 'Sepúlveda', 'Morales', 'Rodríguez', 'López', 'Fuentes', 'Araya'],
  towns: [
    { city: 'Santiago', region: 'Región Metropolitana', postalCodes: ['8320000', '7500000', '7550000'] },
    { city: 'Valparaíso', region: 'Valparaíso', postalCodes: ['2340000'] },
    { city: 'Viña del Mar', region: 'Valparaíso', postalCodes: ['2520000'] },
    { city: 'Concepción', region: 'Biobío', postalCodes: ['4030000'] },
    { city: 'La Serena', region: 'Coquimbo', postalCodes: ['1700000'] },
    { city: 'Antofagasta', region: 'Antofagasta', postalCodes: ['1240000'] },
    { city: 'Temuco', region: 'Araucanía', postalCodes: ['4780000'] },
    { city: 'Puerto Montt', region: 'Los Lagos', postalCodes: ['5480000'] },
  ],
  streets: {
    Spanish: {
      patterns: ['Calle {name} {n}', 'Avenida {name} {n}', 'Pasaje {name} {n}'],
      names: ['Los Aromos', "O'Higgins", 'Prat', 'Los Carrera', 'Las Acacias', 'Independencia', 'Los Olivos', 'San Martín', 'Colón', 'Freire'],
    },
  },
};
export default data;
